/*
 * Composes the localized texts of the early warning and error boxes and hands them to the
 * platform's message box. Both specialised calls end in ShowMessageBox, which joins the parts,
 * logs them when boxes are non-interactive and converts them to UTF-8.
 */
#include "Launcher/Window/NativeBoxes.h"

#include "Base/Log/Log.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Platform/Processes/MessageBox.h"

using zm::String;

// The three parts are joined by line breaks whether or not they are empty, so a box without a
// footer ends in a line break.
void NativeBoxes::ShowMessageBox(const String& caption, const String& first, const String& second,
                                 const String& third, unsigned style) {
  const String text = String::Format(L"%s\r\n%s\r\n%s", first, second, third);
  // A box nobody sees is still on record.
  if (zm::platform::MessageBoxesAreNonInteractive()) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Message box \"%s\": %s", caption, text));
  }
  zm::platform::ShowMessageBox(text.ToUtf8(), caption.ToUtf8(), style);
}

void NativeBoxes::ShowWarningBox(const String& text, bool withFooter) {
  const String footer = withFooter ? LauncherText(L"ERROR_FOOTER") : String();
  ShowMessageBox(LauncherText(L"SORVO_APP_TITLE"), LauncherText(L"WARNING_TITLE"), text, footer,
                 zm::platform::mb::MB_ICONWARNING);
}

void NativeBoxes::ShowCriticalErrorBox(const String& text, bool withFooter, const String& logFile) {
  String footer = withFooter ? LauncherText(L"ERROR_FOOTER") : String();
  // The log file is tied to the footer: with withFooter false, a given path is not shown.
  if (withFooter && !logFile.empty()) footer += L"\r\n" + logFile;
  ShowMessageBox(LauncherText(L"SORVO_APP_TITLE"), LauncherText(L"ERROR_CRITICAL_TITLE"),
                 text + L"\r\n" + LauncherText(L"ERROR_CRITICAL_MSG"), footer, zm::platform::mb::MB_ICONERROR);
}
