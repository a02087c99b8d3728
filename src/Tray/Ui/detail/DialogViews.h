/*
 * Pairs each dialog model with a factory whose caller owns the view it returns. The install alert
 * and the about dialog ask for View interfaces of their own, while the exit and broken-app dialogs
 * make do with the plain DialogView.
 */
#pragma once
// The GTK views of the tray's dialogs, each made for its model.

#include <memory>

#include "Tray/Dialogs/AboutDialog.h"
#include "Tray/Dialogs/BrokenAppDialog.h"
#include "Tray/Dialogs/ExitDialog.h"
#include "Tray/Dialogs/InstallAlertDialog.h"
#include "Tray/Settings/TrayTexts.h"

namespace zm::tray::detail {

inline String GetText(const wchar_t* id) { return utils::GetTrayText(id); }

std::unique_ptr<InstallAlertDialog::View> MakeInstallAlertView(InstallAlertDialog& model, IconCache* icons);
std::unique_ptr<AboutDialog::View> MakeAboutDialogView(AboutDialog& model, IconCache* icons);
std::unique_ptr<DialogView> MakeExitDialogView(ExitDialog& model, IconCache* icons);
std::unique_ptr<DialogView> MakeBrokenAppDialogView(BrokenAppDialog& model, IconCache* icons);

}  // namespace zm::tray::detail
