// The check of the check-only mode against the test update service: the
// result word it posts to its window and the line it logs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "Base/Errors/TerminationCode.h"
#include "Update/Activities/ActivityCheckUpdates.h"
#include "Update/Activities/UpdateActivityFixture.h"
#include "Update/Notices/LauncherMessages.h"
#include "support/Servers/FloodHttpServer.h"
#include "support/PeakMemory.h"

namespace zm {
namespace {

using testing::ServiceReply;
using testing::ServiceRequest;

// Runs ActivityCheckUpdates on its own thread and reads the result back from the messages its
// window page received. The posted word is then unpacked with TerminationCode.
class ActivityCheckUpdatesTest : public testing::UpdateActivityTest {
 protected:
  // Runs the check on its own thread until it ends by itself; the word it
  // posted, or 0 when it posted none.
  std::uint32_t RunCheck(ActivityCheckUpdates& check) {
    EXPECT_TRUE(check.Start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The limit of 60 seconds keeps a check that hangs from blocking the test run; the expectation
    // after the loop then reports it.
    while (!check.HasWorkerEnded() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(check.HasWorkerEnded());
    // The word is read after Stop, when the worker is finished and nothing more can be posted.
    check.Stop();
    return PostedWord();
  }
  std::uint32_t PostedWord() {
    // The space at the end of the prefix belongs to the match: without it, a longer message number
    // that starts with the same digits would match too.
    const std::wstring prefix = L"#" + std::to_wstring(ZM_ON_CLOSE_LAUNCHER) + L" ";
    // If several words were posted, the last one is returned.
    std::uint32_t word = 0;
    for (const std::wstring& line : page_.Take())
      if (line.rfind(prefix, 0) == 0) word = static_cast<std::uint32_t>(std::stoul(line.substr(prefix.size())));
    return word;
  }
};

TEST_F(ActivityCheckUpdatesTest, TheWordAndTheLogLineTellWhatTheServiceSaid) {
  struct Case {
    const char* why;
    int installed;
    int status;  // 0: the service's own answer
    std::uint32_t result;
    const wchar_t* name;
    const wchar_t* line;
  } cases[] = {
      {"updates exist", 1, 0, 200, L"updates exist", L"Request complete. Updates exist."},
      {"up to date", 2, 0, 100, L"up to date", L"Request complete. Target is up to date."},
      {"service error", 1, 500, 400, L"check failed", L"http request failed. what: "},
      {"not an answer", 1, 200, 400, L"check failed", L"Error while parsing US response. "},
  };
  // With 2 as the latest version, an installed 1 has an update waiting and an installed 2 is up to
  // date.
  service_->SetLatest(2);
  for (const Case& c : cases) {
    StartAt(c.installed);
    service_->SetOverride([&c](const ServiceRequest& request) -> std::optional<ServiceReply> {
      // An empty optional lets the service answer by itself. Requests to other paths are left
      // alone even when a case sets a status.
      if (c.status == 0 || request.Path() != "/update") return std::nullopt;
      return ServiceReply::Text("no update information here", c.status);
    });
    log_.Clear();
    ActivityCheckUpdates check;
    const std::uint32_t word = RunCheck(check);
    utils::TerminationCode code;
    code.SetCode(word);
    EXPECT_EQ(code.GetMarker(), 1u) << c.why;
    EXPECT_EQ(code.GetMode(), utils::CM_CHECK_UPDATES) << c.why;
    // A failed check is still a finished operation. Failure shows in the result, 400, and not in
    // the reason; the reason differs when the check is stopped.
    EXPECT_EQ(code.GetReason(), utils::CR_OPERATION_FINISHED) << c.why;
    EXPECT_EQ(code.GetResult(), c.result) << c.why;
    EXPECT_EQ(check.GetResultWord(), word) << c.why;
    EXPECT_TRUE(log_.Has(c.line)) << c.why;
    // "0x", eight digits and the terminator take 11 of the 16 characters.
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08x", word);
    EXPECT_TRUE(log_.Has(std::wstring(L"Finish background checking updates: Exit status: ") + c.name + L". Code: " +
                         hex))
        << c.why;
  }
}

TEST_F(ActivityCheckUpdatesTest, AFailedFirstAddressIsPassedOverQuietly) {
  StartAt(1);
  service_->SetLatest(2);
  // The first address is expected to refuse the connection, so the answer has to come from the
  // second.
  Config()->Fields().patchInfoUrls = {L"http://127.0.0.1:1/update", String(service_->UpdateUrl().c_str())};
  ActivityCheckUpdates check;
  utils::TerminationCode code;
  code.SetCode(RunCheck(check));
  EXPECT_EQ(code.GetResult(), 200u);
  // The same failure is logged when the failing address is the only one, as in the service error
  // case above.
  EXPECT_FALSE(log_.Has(L"http request failed"));
}

// An answer without end fails the check once it passes 16 MiB; the process
// grows by far less than the answer.
TEST_F(ActivityCheckUpdatesTest, AnEndlessAnswerFailsTheCheckWithinBoundedMemory) {
  StartAt(1);
  // Offers 64 MiB, four times the limit, so the check has to break off well before the end.
  testing::FloodHttpServer flood(std::uint64_t{64} << 20, std::nullopt);
  Config()->Fields().patchInfoUrls = {String(flood.Url("/update").c_str())};
  // Measuring starts here, after the server and the settings are in place. If the peak could not
  // be reset, earlier tests would count, hence the assertion below.
  const testing::PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.IsReset());
  ActivityCheckUpdates check;
  utils::TerminationCode code;
  code.SetCode(RunCheck(check));
  EXPECT_LT(growth.Bytes(), 200u << 20);
  EXPECT_EQ(code.GetResult(), 400u);
  // The check does not ask again after an answer that is too long.
  EXPECT_EQ(flood.Requests(), 1);
  // 63 is libcurl's code for exceeding the maximum file size, which shows that the limit ended the
  // transfer and not a lost connection.
  EXPECT_TRUE(log_.Has(L"http request failed. what: http request error, msg: Inner libCurl error(63): "
                       L"\"Maximum file size exceeded\"."));
}

TEST_F(ActivityCheckUpdatesTest, NoAddressFailsAndAStopBeforeTheAnswerIsAnInterruptedCheck) {
  {
    Config()->Fields().patchInfoUrls.clear();
    ActivityCheckUpdates check;
    utils::TerminationCode code;
    code.SetCode(RunCheck(check));
    // An empty address list counts as a check that finished and failed, not as a canceled one.
    EXPECT_EQ(code.GetResult(), 400u);
    EXPECT_EQ(code.GetReason(), utils::CR_OPERATION_FINISHED);
  }
  Config()->Fields().patchInfoUrls = {String(service_->UpdateUrl().c_str())};
  service_->SetOverride([](const ServiceRequest& request) -> std::optional<ServiceReply> {
    if (request.Path() != "/update") return std::nullopt;
    ServiceReply reply = ServiceReply::Text("<patch>");
    // Holds the answer back, so the check is still waiting for it when Stop comes.
    reply.stallAfter = 0;
    return reply;
  });
  log_.Clear();
  ActivityCheckUpdates check;
  ASSERT_TRUE(check.Start());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until the request has reached the service. Stopping earlier would test a check that had
  // not asked yet.
  while (service_->CountRequests("/update?") == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  check.Stop();
  utils::TerminationCode code;
  // Stop has returned, so the word for the interrupted check is already posted.
  code.SetCode(PostedWord());
  EXPECT_EQ(code.GetReason(), utils::CR_OPERATION_CANCELED);
  EXPECT_EQ(code.GetResult(), 300u);
  EXPECT_TRUE(log_.Has(L"Finish background checking updates: Exit status: check interrupted."));
}

}  // namespace
}  // namespace zm
