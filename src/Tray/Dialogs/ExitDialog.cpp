/*
 * Turns the closing of the exit question into one bool for the owner: OnExit sets a flag before it
 * closes, a plain Close leaves it false, and OnPostNcDestroy passes it on.
 */
#include "Tray/Dialogs/ExitDialog.h"

#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::GetTrayText;

ExitDialog::ExitDialog(IconCache* icons, std::function<void(bool)> resultHandler)
    : icon_cache_(icons), result_handler_(std::move(resultHandler)) {}

ExitDialog::~ExitDialog() {
  result_handler_ = nullptr;
  pvt_destroyQuietly();
}

void ExitDialog::OnExit() {
  // Set before Close, which runs the handler and may end with this dialog released.
  exit_chosen_ = true;
  Close();
}

void ExitDialog::OnPostNcDestroy() {
  // Both values are copied first, since the handler may destroy the dialog and its members while
  // it runs.
  const std::function<void(bool)> handler = result_handler_;
  const bool chosen = exit_chosen_;
  // Last: the owner releases this dialog.
  if (handler) handler(chosen);
}

String ExitDialog::Caption() const { return GetTrayText(L"ZMU_APP_TITLE"); }
String ExitDialog::Question() const { return String::Format(GetTrayText(L"DIALOG_EXIT_APPCLOSE_QUESTION").c_str()); }
String ExitDialog::Info() const { return GetTrayText(L"DIALOG_EXIT_INFO"); }
String ExitDialog::ExitButtonText() const { return GetTrayText(L"DIALOG_EXIT_BUTTON_OK"); }
String ExitDialog::CancelButtonText() const { return GetTrayText(L"DIALOG_EXIT_BUTTON_CANCEL"); }
