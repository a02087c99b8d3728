/*
 * Fits a text to a width paragraph by paragraph and measures the outcome. MeasureControlText
 * splits the text at line feeds, then either breaks each paragraph into lines or shortens it to
 * one, as the flags say. The helpers measure whole candidate strings through TextMetrics instead
 * of adding up single characters. The text, the rectangle and the optional list of lines are all
 * rewritten from the same result.
 */
#include "Tray/Dialogs/MeasureControlText.h"

#include <algorithm>
#include <vector>

using zm::String;
using namespace zm::impl;

namespace {

const String kEllipsis = L"...";

// The longest start of the text that fits with "..." after it; "..." alone
// when nothing does.
String EndEllipsis(const TextMetrics& metrics, const String& text, int room) {
  if (metrics.TextWidth(text) <= room) return text;
  std::size_t low = 0;
  std::size_t high = text.size();
  // Widths grow with the length: search for the longest fitting start.
  while (low < high) {
    // Rounded up, so that low = middle always moves on and the loop ends. At 10 pixels a character
    // and a room of 60, "abcdefgh" tries 4 (70, too wide), 2 (50) and 3 (60), giving "abc...".
    const std::size_t middle = (low + high + 1) / 2;
    if (metrics.TextWidth(text.substr(0, middle) + kEllipsis) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.substr(0, low) + kEllipsis;
}

// "..." in place of the end of the folder part, so that as much as
// possible of the last path component stays.
String PathEllipsis(const TextMetrics& metrics, const String& text, int room, bool endToo) {
  if (metrics.TextWidth(text) <= room) return text;
  const std::size_t separator = text.find_last_of(L"\\/");
  // The tail keeps its separator and is not cut in this search. At 10 pixels a character and a
  // room of 160, "C:\Games\Foo\run.exe" becomes "C:\Ga...\run.exe". A text without a separator is
  // all tail.
  const String tail = separator == String::npos ? text : String(text.substr(separator));
  const String head = separator == String::npos ? String() : String(text.substr(0, separator));
  std::size_t low = 0;
  std::size_t high = head.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (metrics.TextWidth(head.substr(0, middle) + kEllipsis + tail) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  const String fitted = head.substr(0, low) + kEllipsis + tail;
  if (metrics.TextWidth(fitted) <= room || !endToo) return fitted;
  // Even with no head left the tail can be too wide; only then is its end cut as well.
  return EndEllipsis(metrics, fitted, room);
}

// Gives one part more than there are separators, empty ones included: an empty text is one empty
// part, so blank lines keep their height and runs of blanks survive rejoining.
std::vector<String> Split(const String& text, wchar_t separator) {
  std::vector<String> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) return parts;
    start = end + 1;
  }
}

// Lines of a paragraph broken at blanks; a word wider than the room stands
// alone on its line, shortened when the flags ask for it.
std::vector<String> BreakWords(const TextMetrics& metrics, String& paragraph, int room, bool wordEllipsis) {
  std::vector<String> words = Split(paragraph, L' ');
  if (wordEllipsis) {
    for (String& word : words) word = EndEllipsis(metrics, word, room);
    // The paragraph is rebuilt from the shortened words, so that the caller's text matches what is
    // drawn.
    paragraph.clear();
    for (std::size_t i = 0; i < words.size(); ++i) paragraph += (i ? L" " : L"") + words[i];
  }
  std::vector<String> lines;
  String line;
  bool started = false;
  for (const String& word : words) {
    // Tells the first word from an empty line, so leading blanks are kept. At 10 pixels a
    // character and a room of 80, "one two three" gives "one two" and "three".
    if (started && metrics.TextWidth(line + L" " + word) > room) {
      lines.push_back(line);
      line = word;
    } else {
      line = started ? line + L" " + word : word;
    }
    started = true;
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

void MeasureControlText(std::uint32_t flags, const TextMetrics& metrics, String& text, TextRect& rect,
                        std::vector<String>* lines) {
  // Read before the rectangle is overwritten with the drawn size at the end.
  const int room = rect.Width();
  std::vector<String> paragraphs = Split(text, L'\n');
  int width = 0;
  int count = 0;
  if (lines) lines->clear();
  for (String& paragraph : paragraphs) {
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
    std::vector<String> drawn;
    // Word breaking takes precedence: the path and end ellipsis flags have no effect with it.
    if (flags & DT_WORDBREAK) {
      drawn = BreakWords(metrics, paragraph, room, (flags & DT_WORD_ELLIPSIS) != 0);
    } else {
      if (flags & DT_PATH_ELLIPSIS) {
        paragraph = PathEllipsis(metrics, paragraph, room, (flags & DT_END_ELLIPSIS) != 0);
      } else if (flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        paragraph = EndEllipsis(metrics, paragraph, room);
      }
      drawn.push_back(paragraph);
    }
    for (const String& line : drawn) width = std::max(width, metrics.TextWidth(line));
    count += static_cast<int>(drawn.size());
    if (lines) lines->insert(lines->end(), drawn.begin(), drawn.end());
  }
  text.clear();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) text += (i ? L"\n" : L"") + paragraphs[i];
  // The widest line sets the width, which may be smaller than the room or, with an unbreakable
  // word, larger.
  rect.right = rect.left + width;
  rect.bottom = rect.top + count * metrics.LineHeight();
}
