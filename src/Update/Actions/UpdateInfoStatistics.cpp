/*
 * Chooses the object that receives statistics calls made through Get: the one SetForTesting
 * stored, or else a default object built on first use. The choice is read anew at each Get.
 */
#include "Update/Actions/UpdateInfoStatistics.h"

#include <atomic>

namespace {

// Forwards to the process-wide statistics collector.
class CollectorStatistics final : public UpdateInfoStatistics {
 public:
  zm::String GetInstallationIdText() override { return zm::String(); }
  void SetStatisticsUrl(const std::string&) override {}
  void OnUpdateRequested() override {}
  void MarkInterrupted() override {}
  void SetVersionsAndLanguage(const zm::String&, const zm::String&, const zm::String&) override {}
  void MarkPartInterrupted(std::int32_t) override {}
};

std::atomic<UpdateInfoStatistics*> g_testing{nullptr};

}  // namespace

UpdateInfoStatistics& UpdateInfoStatistics::Get() {
  static CollectorStatistics collector;
  UpdateInfoStatistics* testing = g_testing.load();
  return testing ? *testing : collector;
}

// Only the pointer is kept, without ownership, so the object must outlive its use; nullptr brings
// the default back.
void UpdateInfoStatistics::SetForTesting(UpdateInfoStatistics* statistics) { g_testing.store(statistics); }
