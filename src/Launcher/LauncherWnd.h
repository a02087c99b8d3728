#pragma once
// The launcher's main window in the normal and background modes: the host
// of the launcher page, where the page's commands and the workers' notices
// arrive on the UI thread. It shows itself once the page has loaded and
// closes only through CloseLauncher, which leaves the termination code.

#include <cstdint>
#include <memory>

#include "Base/Http/LauncherPostCmdCreator.h"
#include "Base/Text/String.h"
#include "Launcher/HtmlWnd.h"

class ZMLauncherWnd : public zmHtmlWnd {
 public:
  // Creates the window and navigates it to "about:blank", then to url.
  ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const zm::String& url);
  ~ZMLauncherWnd() override;

  bool CreateWnd(zm::platform::WindowRef parent) override;

  // Stores the code, lets the statistics know and closes the window; the
  // application's exit turns the code into the exit word.
  void CloseLauncher(std::uint32_t code);
  // The system browser, for web and mail addresses only.
  void OpenUrl(const zm::String& url);

  // Boxes for the time before the page exists: captioned with the game's
  // title, the heading, the text and, withFooter, the log hint. They need
  // no window.
  static void ShowNativeWarningBox(const zm::String& text, bool withFooter);
  static void ShowNativeCriticalErrorBox(const zm::String& text, bool withFooter);
  static void ShowNativeMessageBox(const zm::String& caption, const zm::String& first, const zm::String& second,
                                   const zm::String& third, unsigned style);
  // The text of the key in the configured language, English as fallback.
  static zm::String LocalizedText(const wchar_t* key);

 protected:
  void WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  // First layout of the loaded page.
  void OnDocumentComplete() override;
  void OnSysCommand(std::uintptr_t command) override;
  std::unique_ptr<zmHtmlView> CreateView(IPageHost& host, zm::platform::WindowRef parent) override;

 private:
  void OnPostCmd(zm::http::PostCmd* command);
  void OnRedirect(zm::String* url);

  LauncherPostCmdCreator postCmdCreator_;
};
