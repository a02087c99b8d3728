#pragma once
// The HTML view: the launcher's side of the page shown by a page host. It
// turns the page's command posts into zm::http::PostCmd records for its
// parent window, measures each loaded document (title and body size) and
// calls the page's script functions. Lives on the UI thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "Base/System/HtmlViewScaling.h"
#include "Base/Text/String.h"
#include "Launcher/Page/PageHost.h"
#include "Launcher/Page/PostCmdCreator.h"
#include "Platform/Messages/MessageTarget.h"

class zmHtmlView : public PageEvents, public zm::utils::ScalableHtmlView {
 public:
  // Body size of a document whose style is asked but names none.
  static constexpr std::int32_t kDefaultBodyWidth = 800;
  static constexpr std::int32_t kDefaultBodyHeight = 580;

  // Reports to the host's events from now on; posts go to the parent.
  zmHtmlView(IPageHost& host, zm::platform::WindowRef parent);
  ~zmHtmlView() override;
  zmHtmlView(const zmHtmlView&) = delete;
  zmHtmlView& operator=(const zmHtmlView&) = delete;

  // Recognises command posts; null recognises none. The creator must
  // outlive the view.
  void SetPostCmdCreator(const zm::http::PostCmdCreator* creator) { postCmdCreator_ = creator; }

  // Sees the user's input before the page does; true swallows it. The
  // frame sets its own filter.
  using InputFilter = std::function<bool(const PageInput& input)>;
  void SetInputFilter(InputFilter filter) { inputFilter_ = std::move(filter); }

  void Navigate(const zm::String& url) { host_.Navigate(url); }

  std::int32_t GetBodyWidth() const override { return bodyWidth_; }
  std::int32_t GetBodyHeight() const override { return bodyHeight_; }
  const zm::String& GetTitle() const { return pageTitle_; }

  // Calls the page's function with the texts as its arguments. Before a
  // document has loaded the call is held (false) and made, in order, once
  // one has: the page asks for its first calls before the host has
  // measured it. The call runs after the ones before it; nobody learns
  // whether the page knew the function.
  bool CallJScript(const wchar_t* function, const std::vector<zm::String>& arguments);
  bool CallJScript(const wchar_t* function) { return CallJScript(function, {}); }

  // Takes the title and body size of a loaded document. A missing answer
  // keeps the old value; a body style without a size gives 800 by 580.
  void ReadDocumentInfo(const PageDocument& document);

  // The optical zoom (OLECMDID_OPTICAL_ZOOM) is the only command answered.
  void ExecWB(std::int32_t command, std::int32_t option, const zm::platform::Variant& in,
              zm::platform::Variant& out) override;

  // PageEvents. A new-window request goes to OnNewWindow3, any other
  // navigation to OnBeforeNavigate2.
  bool OnBeforeNavigate(const PageNavigation& navigation) override;
  // Measures and reports every document but "about:blank"; the held calls
  // go to the page first.
  void OnDocumentComplete(const PageDocument& document) override;
  // The desktop's close button: the parent gets it as a close command.
  void OnCloseRequest() override;
  bool OnInput(const PageInput& input) override;
  // The parent gets it as a display change.
  void OnDisplayChange() override;

 protected:
  // A command post of the own page becomes WM_USER_ON_POST_CMD and the
  // navigation is dropped; others go on.
  virtual bool OnBeforeNavigate2(const PageNavigation& navigation);
  // The base view opens no windows.
  virtual bool OnNewWindow3(const zm::String& url);

  bool PostToParent(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
  IPageHost& Host() { return host_; }

 private:
  IPageHost& host_;
  zm::platform::WindowRef parent_;
  const zm::http::PostCmdCreator* postCmdCreator_ = nullptr;
  InputFilter inputFilter_;
  struct HeldCall {
    zm::String function;
    std::vector<zm::String> arguments;
  };
  // A page that never loads does not hold calls without end: past this
  // many the oldest go.
  static constexpr std::size_t kMaxHeldCalls = 10000;

  void pvt_Call(const zm::String& function, const std::vector<zm::String>& arguments);

  bool hasDocument_ = false;
  std::deque<HeldCall> held_;
  bool heldOverflowLogged_ = false;
  std::int32_t bodyWidth_ = 0;
  std::int32_t bodyHeight_ = 0;
  zm::String pageTitle_;
};
