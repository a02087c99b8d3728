/*
 * Turns each install event into a small callable that ReportToCollector applies to the statistics
 * collector. Callers reach it through Get, which hands out either one shared forwarding object
 * without state of its own or the recorder that SetForTesting stored in an atomic pointer.
 */
#include "Update/Actions/Install/Plugins/InstallStatistics.h"

#include <atomic>

#include "Stats/StatisticsCollector.h"

namespace {

using stats::ReportToCollector;
using stats::StatisticsCollector;

// Forwards to the process-wide statistics collector.
class CollectorInstallStatistics final : public InstallStatistics {
 public:
  void OnPartInstallStarted() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.OnPartInstallStarted(); });
  }
  void OnPartInstallFinished(bool succeeded) override {
    ReportToCollector([succeeded](StatisticsCollector& collector) { collector.OnPartInstallFinished(succeeded); });
  }
  void SetUpdateStatsPending() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.SetUpdateStatsPending(); });
  }
  void MarkInterrupted() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.MarkInterrupted(); });
  }
  void BeginInstallTiming() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.BeginInstallTiming(); });
  }
  void EndInstallTiming() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.EndInstallTiming(); });
  }
  void BeginFileDiffTiming() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.BeginFileDiffTiming(); });
  }
  void RecordFileDiffTime(const zm::String& path, std::int32_t result) override {
    // The path is captured by reference, not copied, so the callable has to run before
    // ReportToCollector returns; a deferred report would need its own copy.
    ReportToCollector([&path, result](StatisticsCollector& collector) { collector.RecordFileDiffTime(path, result); });
  }
  void ClearManualIntegrityLaunch() override {
    ReportToCollector([](StatisticsCollector& collector) { collector.ClearManualIntegrityLaunch(); });
  }
};

std::atomic<InstallStatistics*> g_installForTesting{nullptr};

}  // namespace

InstallStatistics& InstallStatistics::Get() {
  static CollectorInstallStatistics collector;
  // Read afresh on each call: a swap shows in the next Get, but a reference a caller already holds
  // still points to the earlier object.
  InstallStatistics* testing = g_installForTesting.load();
  return testing ? *testing : collector;
}

void InstallStatistics::SetForTesting(InstallStatistics* statistics) { g_installForTesting.store(statistics); }
