/*
 * Passes what the update-information action reports on to the statistics collector, or to a
 * recorder that a test has put in its place. Callers go through Get on each use, so a replacement
 * takes effect at their next call.
 */
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"

#include <atomic>

#include "Stats/StatisticsCollector.h"

namespace {

// Forwards to the process-wide statistics collector.
class CollectorUpdateInfoStatistics final : public UpdateInfoStatistics {
 public:
  // Needs a result, so it calls the collector directly and does its own catching; on failure the
  // caller gets an empty id and carries on.
  zm::String GetInstallationIdText() override {
    try {
      return stats::StatisticsCollector::Instance().GetInstallationIdText();
    } catch (...) {
      return zm::String();
    }
  }
  void SetStatisticsUrl(const std::string& utf8Url) override {
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.SetStatisticsUrl(utf8Url); });
  }
  void OnUpdateRequested() override {
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnUpdateRequested(); });
  }
  void MarkInterrupted() override {
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.MarkInterrupted(); });
  }
  void SetVersionsAndLanguage(const zm::String& language, const zm::String& versionFrom,
                              const zm::String& versionTo) override {
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
      collector.SetVersionsAndLanguage(language, versionFrom, versionTo);
    });
  }
  void MarkPartInterrupted(std::int32_t processCode) override {
    stats::ReportToCollector(
        [processCode](stats::StatisticsCollector& collector) { collector.pvt_MarkPartInterrupted(processCode); });
  }
};

std::atomic<UpdateInfoStatistics*> g_updateInfoForTesting{nullptr};

}  // namespace

UpdateInfoStatistics& UpdateInfoStatistics::Get() {
  static CollectorUpdateInfoStatistics collector;
  // Loaded once into a local, so the pointer that is tested is also the one used, even when
  // another thread resets it in between.
  UpdateInfoStatistics* testing = g_updateInfoForTesting.load();
  return testing ? *testing : collector;
}

// Only the pointer is stored; ownership stays with the caller.
void UpdateInfoStatistics::SetForTesting(UpdateInfoStatistics* statistics) { g_updateInfoForTesting.store(statistics); }
