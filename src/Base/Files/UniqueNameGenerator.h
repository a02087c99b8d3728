#pragma once
// Unique suffixes for temporary files and for files on their way out
// (".%08x.temp", ".%08x.killme"): a hash of the time, a process-wide
// counter and the process (its id and random bits drawn at start), so two
// suffixes made in the same second differ, in one process or in two. A
// clash is still possible in 32 bits: exclusive creates retry with the
// next suffix. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <initializer_list>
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

  // What the next hash is made of besides the time: the counter's last
  // value and this process's salt (its id and its random bits).
  std::uint64_t Counter() const { return counter_.load(); }
  std::uint64_t ProcessSalt() const;

  // Bob Jenkins's one-at-a-time hash of the values, each as 8 little-endian
  // bytes.
  static std::uint32_t Hash(std::initializer_list<std::uint64_t> values);

 private:
  UniqueNameGenerator();

  std::atomic<std::uint64_t> counter_{0};
  std::uint64_t randomBits_ = 0;
  std::mutex lock_;
  String lastTemp_;
  String lastKillme_;
};

}  // namespace zm::utils
