#pragma once
// Fitting a text to the width of a dialog's control, as the tray's dialogs
// lay out their labels: lines broken at blanks (a word wider than the room
// widens the result), and a text too wide for its room shortened with "..."
// at its end, in its words, or in the middle of a path. The view knows the
// font; it tells how wide a line is and how high lines are.

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"

namespace zm::impl {

constexpr std::uint32_t DT_CENTER = 0x00000001;
constexpr std::uint32_t DT_RIGHT = 0x00000002;
constexpr std::uint32_t DT_WORDBREAK = 0x00000010;
constexpr std::uint32_t DT_PATH_ELLIPSIS = 0x00004000;
constexpr std::uint32_t DT_END_ELLIPSIS = 0x00008000;
constexpr std::uint32_t DT_WORD_ELLIPSIS = 0x00040000;

}  // namespace zm::impl

// Pixels, the right and bottom edges outside.
struct TextRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TextRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  // Pixels of the text drawn as one line.
  virtual int TextWidth(const zm::String& text) const = 0;
  virtual int LineHeight() const = 0;
};

// Fits the text (each "\n" starts a line) to the rectangle's width with the
// drawing flags: the text becomes what is drawn, and the rectangle keeps its
// left and top and takes the drawn size. lines, when given, receives the
// lines as drawn.
void MeasureControlText(std::uint32_t flags, const TextMetrics& metrics, zm::String& text, TextRect& rect,
                        std::vector<zm::String>* lines = nullptr);
