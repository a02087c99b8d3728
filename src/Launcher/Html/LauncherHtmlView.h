#pragma once
// The launcher's HTML view: the browser stays on the program's own pages.
// A top-level navigation anywhere else, and every request for a new window,
// goes to the system browser instead (WM_USER_ON_REDIRECT to the parent);
// only documents of the own pages are measured and reported.

#include "Launcher/Html/HtmlView.h"

class LauncherHtmlView : public zmHtmlView {
 public:
  using zmHtmlView::zmHtmlView;

  bool OnBeforeNavigate(const PageNavigation& navigation) override;
  void OnDocumentComplete(const PageDocument& document) override;

 protected:
  bool OnNewWindow3(const zm::String& url) override;

 private:
  void pvt_Redirect(const zm::String& url);
};
