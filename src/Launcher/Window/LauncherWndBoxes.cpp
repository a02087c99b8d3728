// The main window's boxes for the time before the page can show its own.

#include "Base/Log/Log.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Platform/Processes/MessageBox.h"

using zm::String;

// The configuration handle is held only while the language is read and is gone before the text is
// looked up.
String ZMLauncherWnd::LocalizedText(const wchar_t* key) {
  String language;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    language = config->settings.GetLang();
  }
  return zm::utils::LocalizedResources::Instance().GetString(key, language.c_str(), L"en");
}

void ZMLauncherWnd::ShowNativeMessageBox(const String& caption, const String& first, const String& second,
                                         const String& third, unsigned style) {
  // The three parts are joined whether or not they are empty: "A", "B" and an empty third give
  // "A\r\nB\r\n".
  const String text = String::Format(L"%s\r\n%s\r\n%s", first, second, third);
  // A box nobody sees is still on record.
  if (zm::platform::MessageBoxesAreNonInteractive()) {
    // The log entry does not replace the box; ShowMessageBox is called below in either case.
    zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Message box \"%s\": %s", caption, text));
  }
  zm::platform::ShowMessageBox(text.ToUtf8(), caption.ToUtf8(), style);
}

void ZMLauncherWnd::ShowNativeWarningBox(const String& text, bool withFooter) {
  // Without a footer the third part is empty, so the text ends in a line break.
  const String footer = withFooter ? LocalizedText(L"ERROR_FOOTER") : String();
  ShowNativeMessageBox(LocalizedText(L"SORVO_APP_TITLE"), LocalizedText(L"WARNING_TITLE"), text, footer,
                       zm::platform::mb::MB_ICONWARNING);
}

void ZMLauncherWnd::ShowNativeCriticalErrorBox(const String& text, bool withFooter) {
  const String footer = withFooter ? LocalizedText(L"ERROR_FOOTER") : String();
  // The general message shares the second part with the caller's text, joined by its own line
  // break. A one-line text with a footer thus makes four lines: title, text, message, footer.
  ShowNativeMessageBox(LocalizedText(L"SORVO_APP_TITLE"), LocalizedText(L"ERROR_CRITICAL_TITLE"),
                       text + L"\r\n" + LocalizedText(L"ERROR_CRITICAL_MSG"), footer, zm::platform::mb::MB_ICONERROR);
}
