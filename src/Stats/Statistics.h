#pragma once
// The one way the launcher's statistics leave the process: the two event
// messengers (index = event kind), the stores of the stats_info document,
// and the two records the collector fills, reached only through accessors
// that hold the statistics lock (recursive) while they live.
//
// Lock order: the collector's lock, then this lock, then the
// configuration's; never the other way round.

#include <memory>
#include <mutex>
#include <vector>

#include "Base/Threads/LockedPtr.h"
#include "Stats/Event.h"
#include "Stats/GeneralStats.h"
#include "Stats/Messenger.h"
#include "Stats/StatisticStorage.h"
#include "Stats/UpdateStats.h"

namespace stats {

class Statistics {
 public:
  // Two HTTP messengers.
  Statistics();
  // Given messengers, for kind 0 and kind 1.
  Statistics(std::shared_ptr<IMessenger> service, std::shared_ptr<IMessenger> launcher);
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;
  ~Statistics();

  // The process-wide instance, made on first use (it reads the registry),
  // or the one a test put in its place.
  static Statistics& Instance();
  // nullptr restores the process-wide one. The object must outlive its use.
  static void SetInstanceForTesting(Statistics* statistics);

  // Hands the event's text to the messenger of its kind; the empty event
  // is not sent. Never waits for the network.
  void Send(const Event& event);
  // 0 or 1; null for any other index.
  std::shared_ptr<IMessenger> GetMessenger(int index) const;

  void AddStorage(std::shared_ptr<IStatisticStorage> storage);
  // The stores are dropped outside the lock: a store may wait for its posts.
  void ClearStorages();

  zm::utils::LockedPtr<GeneralStats> LockGeneralStats();
  zm::utils::LockedPtr<UpdateStats> LockUpdateStats();

  // A new record (new id and date); nothing else carried over.
  void ResetGeneralStats();

  // Builds the document and hands it to every store. False when the figures
  // are inconsistent or building or a store failed.
  bool SendStatsInfo();

 private:
  // Destroyed in the reverse order: the messengers first, the lock last.
  std::recursive_mutex lock_;
  std::vector<std::shared_ptr<IStatisticStorage>> storages_;
  GeneralStats generalStats_;
  UpdateStats updateStats_;
  std::vector<std::shared_ptr<IMessenger>> messengers_;
};

}  // namespace stats
