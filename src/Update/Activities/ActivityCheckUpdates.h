#pragma once
// The whole work of the check-only mode: asks the update service (the
// configured addresses one after another) whether anything is to be
// downloaded and ends the mode through its hidden window with a
// termination word: 100 up to date, 200 updates exist, 300 interrupted,
// 400 failed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "Base/Errors/TerminationCode.h"
#include "Base/Text/String.h"
#include "Update/Activities/Activity.h"

namespace zm::http {
class http_request_data_helper;
}

class ActivityCheckUpdates : public Activity {
 public:
  static constexpr wchar_t kName[] = L"ActivityCheckUpdates";

  ActivityCheckUpdates();
  ~ActivityCheckUpdates() override;

  static zm::String StaticName() { return kName; }
  zm::String GetStateText() override { return L"Current state: Checking for updates"; }
  zm::String GetName() override { return kName; }

  std::uint32_t GetResultWord() const { return result_.GetCode(); }

  // Whether the answer asks for a download; throws a zm::Exception for an
  // answer that is no update information.
  static bool pvt_checkResponseContainsUpdates(const char* data, std::size_t count);

 protected:
  bool OnStart() override;
  void OnTerminated() override {}
  bool Step() override;
  void OnStop(bool interrupted) override;

 private:
  enum Response { RESPONSE_ANSWERED = 1, RESPONSE_FAILED = 2 };

  bool pvt_Step();
  bool pvt_sendNextRequest();
  Response pvt_handleResponse(zm::String& text, bool& hasUpdates);
  void pvt_releaseRequest();

  std::unique_ptr<zm::http::http_request_data_helper> request_;
  std::deque<zm::String> addresses_;
  zm::utils::TerminationCode result_;
};
