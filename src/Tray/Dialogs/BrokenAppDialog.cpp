/*
 * Looks the game up in the registry each time the message is asked for, breaks the text to a given
 * width, and passes the closing of the window on to the owner's handler.
 */
#include "Tray/Dialogs/BrokenAppDialog.h"

#include "Tray/Games/AppRegistry.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::GetTrayText;

BrokenAppDialog::BrokenAppDialog(AppRegistry& registry, IconCache* icons, std::function<void()> closeHandler,
                                 const String& locUid)
    : registry_(registry), icon_cache_(icons), close_handler_(std::move(closeHandler)), locUid_(locUid) {}

BrokenAppDialog::~BrokenAppDialog() {
  close_handler_ = nullptr;
  pvt_destroyQuietly();
}

void BrokenAppDialog::OnPostNcDestroy() {
  // Copied to the stack because releasing the dialog destroys the member while its callable is
  // still running.
  const std::function<void()> handler = close_handler_;
  // Last: the owner releases this dialog.
  if (handler) handler();
}

String BrokenAppDialog::Caption() const { return GetTrayText(L"ZMU_APP_TITLE"); }
String BrokenAppDialog::ButtonText() const { return GetTrayText(L"DIALOG_BRAPP_BUTTON_OK"); }

String BrokenAppDialog::Message() const {
  const AppInfo info = registry_.GetAppInfo(locUid_);
  String path = info.root;
  // Only the local copy loses its leading characters; the registered folder stays as it is.
  path.TrimLeft(L"\\?");
  return String::Format(GetTrayText(L"DIALOG_BRAPP_GAME_MISSING_TEMPLATE").c_str(), info.title, path);
}

String BrokenAppDialog::LayoutMessage(const TextMetrics& metrics, int width, TextRect& rect) const {
  String text = Message();
  rect = TextRect{0, 0, width, 0};
  std::vector<String> lines;
  // With word breaking, text itself keeps its paragraphs unbroken; the breaks are found only in
  // lines, which are therefore joined again below.
  MeasureControlText(zm::impl::DT_WORDBREAK, metrics, text, rect, &lines);
  String broken;
  for (std::size_t i = 0; i < lines.size(); ++i) broken += (i ? L"\n" : L"") + lines[i];
  return broken;
}
