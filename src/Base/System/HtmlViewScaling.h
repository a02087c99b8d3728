#pragma once
// Window scaling applied to the launcher's page: the browser's optical zoom
// is set to the step's percent and the frame is sized to the page body.
// The UI implements the two window interfaces.

#include <cstdint>

#include "Platform/System/Variant.h"

namespace zm::utils {

constexpr std::int32_t OLECMDID_OPTICAL_ZOOM = 63;
constexpr std::int32_t OLECMDEXECOPT_DONTPROMPTUSER = 2;

class ScalableHtmlView {
 public:
  virtual ~ScalableHtmlView() = default;
  // A browser command with its input value; the browser answers in out.
  virtual void ExecWB(std::int32_t command, std::int32_t option, const platform::Variant& in,
                      platform::Variant& out) = 0;
  // The loaded page's body size in pixels.
  virtual std::int32_t GetBodyWidth() const = 0;
  virtual std::int32_t GetBodyHeight() const = 0;
};

class ScalableFrame {
 public:
  virtual ~ScalableFrame() = default;
  // The frame's active view when it is the launcher's HTML view, else null.
  virtual ScalableHtmlView* GetHtmlView() = 0;
  // New size, same position, top of the Z order.
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  // Centres the frame on its owner, or on the screen without one.
  virtual void CenterWindow() = 0;
};

// True when the browser took the zoom and the frame was resized; false, with
// nothing changed, when there is no HTML view, the browser cannot zoom, or it
// answers with another percent than the one sent.
bool ApplyWindowScalingToHtmlView(ScalableFrame& frame, std::int32_t step);

}  // namespace zm::utils
