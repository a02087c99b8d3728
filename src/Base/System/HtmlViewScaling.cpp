/*
 * Zooms the page in an HTML view and then fits the frame around it. The frame is resized only
 * after the view has confirmed the zoom, so a refused zoom leaves the window's size and place
 * alone.
 */
#include "Base/System/HtmlViewScaling.h"

#include "Base/System/SettingValues.h"
#include "Base/System/WindowsVersion.h"

namespace zm::utils {

using platform::Variant;

bool ApplyWindowScalingToHtmlView(ScalableFrame& frame, std::int32_t step) {
  ScalableHtmlView* view = frame.GetHtmlView();
  if (!view || !IsOpticalZoomSupported()) return false;

  const Variant in = Variant::Int(GetScalingPercent(step));
  Variant out;
  view->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, in, out);
  // The browser echoes the percent it applied; anything else means it did not zoom.
  Variant sent, applied;
  // Both sides are converted to VT_INT first, so the numeric type of the answer does not matter;
  // one that cannot be converted counts as no zoom.
  if (win32::Failed(in.ChangeType(sent, platform::VT_INT)) ||
      win32::Failed(out.ChangeType(applied, platform::VT_INT)) || sent.lVal() != applied.lVal()) {
    return false;
  }
  frame.Resize(ScaleValue(view->GetBodyWidth(), step), ScaleValue(view->GetBodyHeight(), step));
  // Centred after the resize, since the centred position depends on the new size.
  frame.CenterWindow();
  return true;
}

}  // namespace zm::utils
