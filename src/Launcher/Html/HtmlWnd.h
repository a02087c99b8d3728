#pragma once
// The HTML host window: a frame that holds one HTML view over a page host,
// sizes itself to each loaded page and takes the page's title. It lives on
// the thread of its message loop; others reach it by posting to Ref().
// Another instance of the program finds it among the desktop's windows and
// may ask it to come forward. Subclasses pick the view class and handle
// more messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/System/HtmlViewScaling.h"
#include "Launcher/Html/HtmlView.h"
#include "Launcher/Page/PageHost.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"

class zmHtmlWnd : public zm::utils::ScalableFrame {
 public:
  // noDefaultView: Create makes no view (a subclass makes its own).
  zmHtmlWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, bool noDefaultView = false);
  ~zmHtmlWnd() override;
  zmHtmlWnd(const zmHtmlWnd&) = delete;
  zmHtmlWnd& operator=(const zmHtmlWnd&) = delete;

  // Windows that create themselves override this; the base makes nothing.
  virtual bool CreateWnd(zm::platform::WindowRef parent);

  // Makes the frame and, unless noDefaultView, its view (CreateView).
  bool Create(zm::platform::WindowRef parent);

  zmHtmlView* GetView() { return view_.get(); }
  std::int32_t GetPageWidth() const { return view_ ? view_->GetBodyWidth() : 0; }
  std::int32_t GetPageHeight() const { return view_ ? view_->GetBodyHeight() : 0; }

  zm::platform::WindowRef Ref() const;
  // Any thread; false once the window is gone.
  bool PostMessage(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
  bool IsDestroyed() const { return destroyed_; }
  // Runs once, when the window has closed.
  void SetOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

  IPageHost& Host() { return *host_; }

  // ScalableFrame.
  zm::utils::ScalableHtmlView* GetHtmlView() override { return view_.get(); }
  void Resize(std::int32_t width, std::int32_t height) override { host_->Resize(width, height); }
  void CenterWindow() override { host_->CenterOnScreen(); }

 protected:
  // Every message of the window; the base serves the document-complete
  // message, the close command and the close message.
  virtual void WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // The page has loaded: size the frame to it and take its title.
  virtual void OnDocumentComplete();
  // The desktop's close button; the base closes the window.
  virtual void OnSysCommand(std::uintptr_t command);
  // The user's input before the page sees it; true swallows it. The base
  // keeps the browser's own shortcuts away from the page: Ctrl with N, P,
  // O or L, F1, F5 and the middle mouse button.
  virtual bool PreTranslateMessage(const PageInput& input);
  // The view class of Create.
  virtual std::unique_ptr<zmHtmlView> CreateView(IPageHost& host, zm::platform::WindowRef parent);
  // Hides the window for good and tells the owner.
  virtual void OnDestroy();
  // Another instance asked this window to come forward.
  virtual void OnActivationRequest();
  // The screen changed (monitors, their sizes or the scale factor); the
  // base does nothing.
  virtual void OnDisplayChange() {}

  // Timer ids below this are the subclasses'.
  static constexpr std::uintptr_t kActivationTimer = 0x7A01;

 private:
  std::unique_ptr<IPageHost> host_;
  std::unique_ptr<zmHtmlView> view_;
  bool noDefaultView_;
  bool destroyed_ = false;
  std::function<void()> onDestroyed_;
  // The entry that lets another instance find this window and ask it to
  // come forward; empty when it could not be made.
  std::string registration_;
  // Last: it stops dispatching before the view and the host go.
  std::unique_ptr<zm::platform::MessageWindow> window_;
};
