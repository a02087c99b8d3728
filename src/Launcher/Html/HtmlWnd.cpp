/*
 * Routes the messages of one window to virtual handlers and joins the page host with its view. The
 * constructor only makes the message window; Create adds the view, hooks up the input filter and
 * registers the window for other instances. Closing goes through the queue: the close command
 * posts kCloseMessage, which leads to OnDestroy, and from then on destroyed_ blocks both posting
 * and handling.
 */
#include "Launcher/Html/HtmlWnd.h"

#include "Launcher/Html/HtmlViewMessages.h"
#include "Platform/Messages/WindowRegistry.h"

zmHtmlWnd::zmHtmlWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, bool noDefaultView)
    : host_(std::move(host)), noDefaultView_(noDefaultView) {
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        WindowProc(message, wparam, lparam);
      });
}

zmHtmlWnd::~zmHtmlWnd() {
  if (!registration_.empty()) zm::platform::UnregisterTopLevelWindow(registration_);
  // The window goes before the view so that no message reaches a view already gone. The view goes
  // before the host because its destructor still calls SetEvents on the host.
  window_.reset();
  view_.reset();
}

bool zmHtmlWnd::CreateWnd(zm::platform::WindowRef) { return false; }

bool zmHtmlWnd::Create(zm::platform::WindowRef) {
  if (!host_ || destroyed_) return false;
  if (!noDefaultView_) view_ = CreateView(*host_, Ref());
  if (view_) view_->SetInputFilter([this](const PageInput& input) { return PreTranslateMessage(input); });
  zm::platform::SystemError error;
  if (zm::platform::RegisterTopLevelWindow("zmHtmlWnd", "", view_ != nullptr, registration_, error)) {
    // Requests come as files; a glance now and then is all they need.
    window_->SetTimer(kActivationTimer, 250);
  } else {
    // Create still succeeds; only the activation by another instance is lost. The empty string
    // tells the destructor and OnDestroy that there is nothing to unregister.
    registration_.clear();
  }
  return true;
}

std::unique_ptr<zmHtmlView> zmHtmlWnd::CreateView(IPageHost& host, zm::platform::WindowRef parent) {
  return std::make_unique<zmHtmlView>(host, std::move(parent));
}

zm::platform::WindowRef zmHtmlWnd::Ref() const { return window_ ? window_->Ref() : zm::platform::WindowRef(); }

bool zmHtmlWnd::PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return window_ && !destroyed_ && window_->Post(message, wparam, lparam);
}

void zmHtmlWnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  // Drops messages that were queued before the window closed.
  if (destroyed_) return;
  if (message == WM_USER_DOCUMENT_COMPLETE) {
    OnDocumentComplete();
  } else if (message == kSysCommandMessage) {
    OnSysCommand(wparam);
  } else if (message == kDisplayChangeMessage) {
    OnDisplayChange();
  } else if (message == zm::platform::kCloseMessage) {
    OnDestroy();
  } else if (message == zm::platform::kTimerMessage && wparam == kActivationTimer) {
    if (zm::platform::TakeActivationRequest(registration_)) OnActivationRequest();
  }
}

void zmHtmlWnd::OnActivationRequest() {
  host_->Show(IPageHost::ShowMode::Normal);
  host_->Present();
}

void zmHtmlWnd::OnDocumentComplete() {
  if (!view_) return;
  host_->Resize(view_->GetBodyWidth(), view_->GetBodyHeight());
  host_->SetTitle(view_->GetTitle());
}

void zmHtmlWnd::OnSysCommand(std::uintptr_t command) {
  // Windows uses the low four bits of a system command itself, so they are masked off: 0xF063
  // still counts as 0xF060.
  if ((command & ~static_cast<std::uintptr_t>(0xF)) == kScClose) PostMessage(zm::platform::kCloseMessage);
}

bool zmHtmlWnd::PreTranslateMessage(const PageInput& input) {
  switch (input.kind) {
    case PageInput::Kind::KeyDown:
      // Keys are compared as capital letters. Without Ctrl these four go on to the page.
      if (input.ctrl && (input.key == 'N' || input.key == 'P' || input.key == 'O' || input.key == 'L')) return true;
      return input.key == PageInput::kKeyF1 || input.key == PageInput::kKeyF5;
    case PageInput::Kind::ButtonDown:
    case PageInput::Kind::ButtonUp:
    case PageInput::Kind::ButtonDoubleClick:
      return input.button == PageInput::kMiddleButton;
    default:
      return false;
  }
}

void zmHtmlWnd::OnDestroy() {
  // Set first, so that PostMessage refuses anything sent during the steps below.
  destroyed_ = true;
  window_->KillTimer(kActivationTimer);
  if (!registration_.empty()) zm::platform::UnregisterTopLevelWindow(registration_);
  registration_.clear();
  host_->Show(IPageHost::ShowMode::Hidden);
  if (onDestroyed_) {
    // Moved to a local so that the function stays alive while it runs, even if it sets a new
    // onDestroyed_.
    const std::function<void()> onDestroyed = std::move(onDestroyed_);
    onDestroyed();
  }
}
