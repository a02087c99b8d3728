/*
 * Gives the unpack action one place to report its events, which go to the statistics collector or
 * to a replacement set by SetForTesting. The action calls Get for each event instead of keeping
 * the result, so a replacement takes effect with the next event.
 */
#include "Update/Actions/Unpack/UnpackStatistics.h"

#include <atomic>

#include "Stats/StatisticsCollector.h"

namespace {

// Forwards to the process-wide statistics collector.
class CollectorUnpackStatistics final : public UnpackStatistics {
 public:
  void OnPartUnpackStarted() override {
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnPartUnpackStarted(); });
  }
  void OnPartUnpackFinished(bool succeeded) override {
    stats::ReportToCollector(
        [succeeded](stats::StatisticsCollector& collector) { collector.OnPartUnpackFinished(succeeded); });
  }
  void BeginPatchUnpack(const zm::String& patch) override {
    // The name is captured by reference, so the lambda may be used only while this call lasts.
    stats::ReportToCollector([&patch](stats::StatisticsCollector& collector) { collector.BeginPatchUnpack(patch); });
  }
  void EndPatchUnpack(const zm::String& patch) override {
    stats::ReportToCollector([&patch](stats::StatisticsCollector& collector) { collector.EndPatchUnpack(patch); });
  }
  void MarkInterrupted() override {
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.MarkInterrupted(); });
  }
};

// Atomic because Get is called both from the owner's thread and from the extractor thread.
std::atomic<UnpackStatistics*> g_unpackForTesting{nullptr};

}  // namespace

UnpackStatistics& UnpackStatistics::Get() {
  static CollectorUnpackStatistics collector;
  UnpackStatistics* testing = g_unpackForTesting.load();
  return testing ? *testing : collector;
}

void UnpackStatistics::SetForTesting(UnpackStatistics* statistics) { g_unpackForTesting.store(statistics); }
