/*
 * Sorts the page's navigations: the view follows some itself, while the others are cancelled and
 * their address is posted to the parent window.
 */
#include "Launcher/Html/LauncherHtmlView.h"

#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Page/PageUrls.h"

using zm::String;

void LauncherHtmlView::pvt_Redirect(const String& url) {
  // The string's ownership travels with the message: the receiver deletes it, and only a failed
  // post leaves it to be deleted here.
  auto* posted = new String(url);
  if (!PostToParent(WM_USER_ON_REDIRECT, reinterpret_cast<std::uintptr_t>(posted))) delete posted;
}

bool LauncherHtmlView::OnBeforeNavigate(const PageNavigation& navigation) {
  // A frame inside the page may show other content and keeps its links.
  if (!navigation.newWindow && navigation.frame == PageNavigation::Frame::Main &&
      !zm::utils::IsOwnPageUrl(navigation.url) && !zm::utils::IsBlankPageUrl(navigation.url)) {
    pvt_Redirect(navigation.url);
    return false;
  }
  return zmHtmlView::OnBeforeNavigate(navigation);
}

bool LauncherHtmlView::OnNewWindow3(const String& url) {
  pvt_Redirect(url);
  return false;
}

void LauncherHtmlView::OnDocumentComplete(const PageDocument& document) {
  if (zm::utils::IsOwnPageUrl(document.url)) zmHtmlView::OnDocumentComplete(document);
}
