#pragma once
// Fetches the page's dynamic content once: an HTML fragment at an address
// the update service named. A 200 or 206 answer with a body is posted to
// the main window for the page; anything else ends quietly. Only http and
// https addresses are fetched.

#include <cstdint>
#include <memory>

#include "Base/Text/String.h"
#include "Update/Activities/Activity.h"

namespace zm::http {
class http_request_data_helper;
}

class ActivityDynamicContent : public Activity {
 public:
  static constexpr wchar_t kName[] = L"ActivityDynamicContent";

  ActivityDynamicContent();
  ~ActivityDynamicContent() override;

  static zm::String StaticName() { return kName; }
  zm::String GetStateText() override { return L"Current state: Dynamic content"; }
  zm::String GetName() override { return kName; }

  // Before Start.
  void SetUrl(const wchar_t* url) { url_ = url ? url : L""; }

  // http:// or https:// (any case).
  static bool IsAllowedUrl(const zm::String& url);

 protected:
  bool OnStart() override { return true; }
  void OnTerminated() override { pvt_releaseRequest(); }
  bool Step() override;
  void OnStop(bool interrupted) override;

 private:
  bool pvt_Step();
  void pvt_releaseRequest();

  std::unique_ptr<zm::http::http_request_data_helper> request_;
  zm::String url_;
};
