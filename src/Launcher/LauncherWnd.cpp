/*
 * Ties the page's view, the window host and the application object together. Construction creates
 * the view and starts the page load, and the finished document leads to sizing and showing the
 * window. Messages that carry a heap object in wparam go to private handlers, which own it from
 * then on. Closing by system command and closing by message meet in CloseLauncher, which posts the
 * close message instead of closing at once.
 */
#include "Launcher/LauncherWnd.h"

#include "Base/Errors/TerminationCode.h"
#include "Launcher/HtmlViewMessages.h"
#include "Launcher/LauncherApp.h"
#include "Launcher/LauncherHtmlView.h"
#include "Launcher/UrlOpener.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/LauncherMessages.h"

using zm::String;

// Creation runs in this constructor's body, where a virtual call to CreateView already reaches
// this class's override; from the base constructor it would not.
ZMLauncherWnd::ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const String& url)
    : zmHtmlWnd(loop, std::move(host), false) {
  CreateWnd(zm::platform::WindowRef());
  if (zmHtmlView* view = GetView()) {
    view->SetPostCmdCreator(&postCmdCreator_);
    view->Navigate(L"about:blank");
    view->Navigate(url);
  }
}

ZMLauncherWnd::~ZMLauncherWnd() = default;

bool ZMLauncherWnd::CreateWnd(zm::platform::WindowRef parent) { return Create(std::move(parent)); }

std::unique_ptr<zmHtmlView> ZMLauncherWnd::CreateView(IPageHost& host, zm::platform::WindowRef parent) {
  return std::make_unique<LauncherHtmlView>(host, std::move(parent));
}

void ZMLauncherWnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == WM_USER_ON_POST_CMD) {
    OnPostCmd(reinterpret_cast<zm::http::PostCmd*>(wparam));
  } else if (message == WM_USER_ON_REDIRECT) {
    OnRedirect(reinterpret_cast<String*>(wparam));
  } else if (message == ZM_ON_CLOSE_LAUNCHER) {
    CloseLauncher(static_cast<std::uint32_t>(wparam));
  } else {
    zmHtmlWnd::WindowProc(message, wparam, lparam);
  }
}

void ZMLauncherWnd::OnDocumentComplete() {
  zmHtmlView* view = GetView();
  if (!view) return;
  IPageHost& host = Host();
  // Centering needs the new size, so it follows Resize, and Show comes after both so that the
  // window first appears with its final size and place.
  host.Resize(view->GetBodyWidth(), view->GetBodyHeight());
  host.SetTitle(LocalizedText(L"SORVO_APP_TASKBAR_TITLE"));
  host.CenterOnScreen();
  ZMLauncherApp* app = ZMLauncherApp::Instance();
  const bool background = app && app->GetRunMode() == RUN_MODE_BACKGROUND;
  host.Show(background ? IPageHost::ShowMode::Minimized : IPageHost::ShowMode::Normal);
  if (!background) host.Present();
}

void ZMLauncherWnd::OnSysCommand(std::uintptr_t command) {
  // The system uses the low four bits of a command for itself, so 0xF063 must count as 0xF060.
  switch (command & ~static_cast<std::uintptr_t>(0xF)) {
    case kScClose:
      CloseLauncher(zm::utils::TerminationCode(zm::utils::CR_USER_CLOSED).GetCode());
      break;
    case kScMinimize:
      Host().Show(IPageHost::ShowMode::Minimized);
      break;
    case kScRestore:
      Host().Show(IPageHost::ShowMode::Normal);
      break;
    default:
      break;
  }
}

void ZMLauncherWnd::OnPostCmd(zm::http::PostCmd* command) {
  // The page's commands get their handlers with the page's own issue of
  // work; until then each is taken and dropped.
  delete command;
}

void ZMLauncherWnd::OnRedirect(String* url) {
  const std::unique_ptr<String> owned(url);
  if (owned) OpenUrl(*owned);
}

void ZMLauncherWnd::OpenUrl(const String& url) { zm::utils::OpenInSystemBrowser(url); }

void ZMLauncherWnd::CloseLauncher(std::uint32_t code) {
  // The code is stored before the close message is posted, so it is in place when the window
  // closes; without an application object it is dropped.
  if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->SetTerminationCode(code);
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnLauncherClosed(); });
  PostMessage(zm::platform::kCloseMessage);
}
