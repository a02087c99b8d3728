#pragma once
// Unique suffixes for temporary files and for files on their way out
// (".%08x.temp", ".%08x.killme"): a hash of the time and a process-wide
// counter, so two suffixes made in the same second differ. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Base/Text/String.h"

namespace zm::utils {

class UniqueNameGenerator {
 public:
  static UniqueNameGenerator& Instance();

  // The next hash; advances the counter.
  std::uint32_t Next();
  String MakeTempSuffix();
  String MakeKillmeSuffix();

  String LastTempSuffix();
  String LastKillmeSuffix();

  // Bob Jenkins's one-at-a-time hash of the time and the counter, both as 8
  // little-endian bytes.
  static std::uint32_t Hash(std::int64_t seconds, std::uint64_t counter);

 private:
  UniqueNameGenerator();

  std::atomic<std::uint64_t> counter_{0};
  std::mutex lock_;
  String lastTemp_;
  String lastKillme_;
};

}  // namespace zm::utils
