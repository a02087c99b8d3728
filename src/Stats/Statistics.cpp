/*
 * Routes events and the stats_info document out of the process. An event goes to the messenger
 * whose index equals its kind, without taking lock_, as the messenger list does not change after
 * construction. The records and the stores share that lock. SendStatsInfo holds it from the
 * consistency check to the last store, so the figures cannot change in between.
 */
#include "Stats/Statistics.h"

#include <atomic>
#include <utility>

#include "Content/Config/LauncherInfo.h"
#include "Stats/HttpMessenger.h"
#include "Stats/StatsDocument.h"

namespace stats {
namespace {

std::atomic<Statistics*> g_override{nullptr};

// The last part of the selected chain; empty when it has none.
std::string ActiveTarget() {
  // Kept for as long as content refers into it. SendStatsInfo already holds the statistics lock
  // here, as the lock order asks.
  auto config = zm::utils::LauncherInfoSingle::Instance();
  const zm::Content& content = config->GetContent();
  return content.GetPartName(content.GetPartCount() - 1).ToUtf8();
}

}  // namespace

Statistics::Statistics() : Statistics(std::make_shared<HttpMessenger>(), std::make_shared<HttpMessenger>()) {}

Statistics::Statistics(std::shared_ptr<IMessenger> service, std::shared_ptr<IMessenger> launcher)
    : messengers_{std::move(service), std::move(launcher)} {}

Statistics::~Statistics() = default;

Statistics& Statistics::Instance() {
  // Looked at first, so that a test's object does not cause the real instance and its two HTTP
  // messengers to be made.
  if (Statistics* replaced = g_override.load()) return *replaced;
  static Statistics instance;
  return instance;
}

void Statistics::SetInstanceForTesting(Statistics* statistics) { g_override.store(statistics); }

void Statistics::Send(const Event& event) {
  const std::int32_t kind = event.GetKind();
  // The kind is also the index below, so this check keeps it inside the list.
  if (kind != EVENT_KIND_SERVICE && kind != EVENT_KIND_LAUNCHER) return;
  messengers_[static_cast<std::size_t>(kind)]->Send(event.GetText());
}

std::shared_ptr<IMessenger> Statistics::GetMessenger(int index) const {
  if (index != EVENT_KIND_SERVICE && index != EVENT_KIND_LAUNCHER) return nullptr;
  return messengers_[static_cast<std::size_t>(index)];
}

void Statistics::AddStorage(std::shared_ptr<IStatisticStorage> storage) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  storages_.push_back(std::move(storage));
}

void Statistics::ClearStorages() {
  std::vector<std::shared_ptr<IStatisticStorage>> dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    dropped.swap(storages_);
  }
}

// Both accessors take the same lock: while one record is held, other threads cannot reach the
// other one either.
zm::utils::LockedPtr<GeneralStats> Statistics::LockGeneralStats() { return {&generalStats_, &lock_}; }

zm::utils::LockedPtr<UpdateStats> Statistics::LockUpdateStats() { return {&updateStats_, &lock_}; }

void Statistics::ResetGeneralStats() {
  // Made before the lock is taken, so that working out its id and date does not hold up other
  // threads.
  GeneralStats fresh;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  generalStats_ = std::move(fresh);
}

bool Statistics::SendStatsInfo() {
  try {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!IsStatsInfoConsistent(generalStats_)) return false;
    const std::string document = BuildStatsInfoDocument(generalStats_, ActiveTarget());
    for (const auto& storage : storages_) storage->Store(document);
    return true;
  } catch (...) {
    // A store that throws ends up here, and the stores after it do not get the document.
    return false;
  }
}

}  // namespace stats
