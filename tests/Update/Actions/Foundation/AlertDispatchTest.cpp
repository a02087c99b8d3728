/*
 * Checks that DispatchAlert picks a handler by the dynamic type of an alert. Each table row makes
 * one alert, which is dispatched twice: first to three typed handlers, then to the same three
 * followed by one that accepts any zm::Alert. The handlers record their name and the address of
 * the object they were given, and the checks compare both with the row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/Errors/Exception.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"

namespace {

struct DispatchCase {
  const char* name;
  std::function<zm::AlertPtr()> make;
  // The typed handler that takes it; empty when none does.
  std::string takenBy;
};

// A derived type before its base, an exception, then (in the second call)
// a handler of any alert.
TEST(AlertDispatchTest, TheFirstHandlerOfTheAlertsTypeTakesItAndAnUnknownAlertFallsThrough) {
  const DispatchCase cases[] = {
      {"derived type named first",
       [] {
         return std::make_shared<http_request_error>(nullptr, L"http://a/", zm::http::INET_VERB_GET, 22, L"", 404);
       },
       "error"},
      {"sibling taken by the base",
       [] { return std::make_shared<http_request_timeout>(nullptr, L"http://a/", zm::http::INET_VERB_GET); },
       "request"},
      {"exception", [] { return std::make_shared<zm::SysException>(112u, ZM_HERE); }, "system"},
      {"unknown", [] { return std::make_shared<unpack_complete_alert>(nullptr, L"a.7z"); }, ""},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const zm::AlertPtr alert = c.make();
    std::string taker;
    const zm::Alert* seen = nullptr;
    // The name is appended, not assigned, so that a second handler running for the same alert
    // shows up: error and request together would leave "errorrequest", which matches no row.
    const auto took = [&](const char* name, const zm::Alert& given) {
      taker += name;
      seen = &given;
    };
    const auto error = [&](const http_request_error& e) { took("error", e); };
    const auto request = [&](const http_request_alert& r) { took("request", r); };
    const auto system = [&](const zm::SysException& s) { took("system", s); };
    const bool taken = DispatchAlert(*alert, error, request, system);
    EXPECT_EQ(taken, !c.takenBy.empty());
    EXPECT_EQ(taker, c.takenBy);
    // Comparing addresses proves that the handler got the original object and not a copy. When no
    // handler ran, seen must still be null.
    EXPECT_EQ(seen, taken ? alert.get() : nullptr);

    taker.clear();
    const bool takenWithFallback =
        DispatchAlert(*alert, error, request, system, [&](const zm::Alert& any) { took("any", any); });
    EXPECT_TRUE(takenWithFallback);
    EXPECT_EQ(taker, c.takenBy.empty() ? "any" : c.takenBy);
    EXPECT_EQ(seen, alert.get());
  }
}

}  // namespace
