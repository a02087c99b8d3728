#pragma once
// The statistics of one test: a registry of its own with known ids, a
// fixed clock and time zone, a fresh configuration with the built-in
// chains, and a statistics object whose messengers record what they are
// given, standing in for the process-wide one together with a collector.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Stats/Identifiers.h"
#include "Stats/Messenger.h"
#include "Stats/RunMode.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace stats::testing {

using zm::testing::FakeClock;
using zm::testing::ScopedEnvironment;
using zm::testing::TempFolder;

inline constexpr const char kInstallationId[] = "0123456789ABCDEF0123456789ABCDEF01234567";
inline constexpr const char kTrackingId[] = "TRK-7";
inline constexpr const char kSessionId[] = "00112233445566778899AABBCCDDEEFF";

// 2015-03-04 09:34:56 UTC.
inline std::chrono::system_clock::time_point TestNow() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1425461696));
}

// The process's time zone for one test (TZ, read again at once).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) : env_(std::make_unique<ScopedEnvironment>("TZ", zone)) {
    ::tzset();
  }
  ~ScopedTimeZone() {
    env_.reset();
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::unique_ptr<ScopedEnvironment> env_;
};

// A registry file of the test's own.
class ScopedRegistry {
 public:
  ScopedRegistry() : env_(zm::platform::kRegistryFileVariable, (folder_ / "registry.xml").string()) {}

  static void SetText(const std::wstring& name, const std::wstring& text,
                      std::uint32_t type = zm::platform::reg::REG_SZ) {
    Set(name, zm::platform::RegistryValue::Text(text, type));
  }
  static void Set(const std::wstring& name, const zm::platform::RegistryValue& value) {
    zm::platform::RegistryKey key;
    ASSERT_TRUE(key.Create(kIdentifiersKey, zm::platform::reg::KEY_READ | zm::platform::reg::KEY_WRITE));
    ASSERT_TRUE(key.SetValue(name, value));
  }
  static bool Get(const std::wstring& name, zm::platform::RegistryValue& value) {
    zm::platform::RegistryKey key;
    return key.Open(kIdentifiersKey, zm::platform::reg::KEY_READ) && key.QueryValue(name, value);
  }

 private:
  TempFolder folder_;
  ScopedEnvironment env_;
};

// Every (kind, text) handed to either messenger, in order.
struct SentLog {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> events;
  std::vector<std::pair<int, std::string>> baseUrls;

  std::vector<std::pair<int, std::string>> Events() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& event : Events()) texts.push_back(event.second);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    events.clear();
  }
};

class RecordingMessenger : public IMessenger {
 public:
  RecordingMessenger(int kind, SentLog& log) : kind_(kind), log_(log) {}
  void SetBaseUrl(const std::string& url) override {
    std::lock_guard<std::mutex> guard(log_.lock);
    log_.baseUrls.emplace_back(kind_, url);
  }
  void Send(const std::string& suffix) override {
    std::lock_guard<std::mutex> guard(log_.lock);
    log_.events.emplace_back(kind_, suffix);
  }

 private:
  int kind_;
  SentLog& log_;
};

// Moves a fake clock on by a second every few real milliseconds while it
// lives, so that code waiting for the clock (a shutdown's grace period)
// gets there without the test sleeping.
class ClockDriver {
 public:
  explicit ClockDriver(FakeClock& clock)
      : thread_([this, &clock] {
          while (!stop_.load()) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~ClockDriver() {
    stop_.store(true);
    thread_.join();
  }
  ClockDriver(const ClockDriver&) = delete;
  ClockDriver& operator=(const ClockDriver&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class StatsTest : public zm::testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    ScopedRegistry::SetText(L"installation_id", L"0123456789ABCDEF0123456789ABCDEF01234567");
    ScopedRegistry::SetText(L"tracking_id", L"TRK-7");
    ResetSessionIdForTesting();
    SetSessionId(kSessionId);
    SetRunMode(RUN_MODE_NORMAL);
    statistics_ = MakeStatistics();
    Statistics::SetInstanceForTesting(statistics_.get());
    collector_ = std::make_unique<StatisticsCollector>();
    StatisticsCollector::SetInstanceForTesting(collector_.get());
    log_.Clear();
  }
  void TearDown() override {
    StatisticsCollector::SetInstanceForTesting(nullptr);
    collector_.reset();
    Statistics::SetInstanceForTesting(nullptr);
    statistics_.reset();
    ResetSessionIdForTesting();
    SetRunMode(RUN_MODE_NORMAL);
    GlobalConfigTest::TearDown();
  }

  // Chain f0: launcher (system), client, content (gives "full").
  void UseChain(const wchar_t* chain, int currentIndex) {
    SelectChain(chain);
    Config()->GetContent().SetCurrentPartIndex(currentIndex);
  }

  // Messengers that record what they are given.
  virtual std::unique_ptr<Statistics> MakeStatistics() {
    return std::make_unique<Statistics>(std::make_shared<RecordingMessenger>(EVENT_KIND_SERVICE, sent_),
                                        std::make_shared<RecordingMessenger>(EVENT_KIND_LAUNCHER, sent_));
  }

  // Chain f0 at its part "client", language "en", the launcher at 1.0 and
  // the client at 2.5.
  void UseUpdatingClient() {
    UseChain(L"f0", 1);
    Config()->settings.SetLang(L"en");
    Config()->SetPartVersion(L"launcher", L"1.0");
    Config()->SetPartVersion(L"client", L"2.5");
  }

  // Runs one collector call with its lock held.
  template <typename Call>
  void Collect(Call&& call) {
    std::lock_guard<CollectorLock> lock(collector_->GetLock());
    call(*collector_);
  }

  // The head of a kind 0 event.
  static std::string ServiceHead(const std::string& name) {
    return std::string("nginx_stats?installation_id=") + kInstallationId + "&tracking_id=" + kTrackingId +
           "&event=" + name;
  }
  // The head of a kind 1 event at the fixed time in UTC.
  static std::string LauncherHead(const std::string& name) {
    return "launcher/" + name + "?installation_id=" + kInstallationId + "&tracking_id=" + kTrackingId +
           "&event_date=2015-03-04%2009%3a34%3a56%20%2b0000&application_id=sorvo&session_id=" + kSessionId;
  }

  ScopedRegistry registry_;
  ScopedTimeZone zone_{"UTC0"};
  FakeClock clock_{1000000, TestNow()};
  SentLog sent_;
  std::unique_ptr<Statistics> statistics_;
  std::unique_ptr<StatisticsCollector> collector_;
};

}  // namespace stats::testing
