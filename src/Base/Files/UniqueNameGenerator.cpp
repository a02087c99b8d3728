#include "Base/Files/UniqueNameGenerator.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "Platform/Time/Clock.h"

namespace zm::utils {

UniqueNameGenerator& UniqueNameGenerator::Instance() {
  static UniqueNameGenerator generator;
  return generator;
}

namespace {

// Drawn once; a forked child keeps them, but its process id differs.
std::uint64_t DrawRandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Without the kernel's pool early at boot: the fine clock and an address.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::uint64_t>(now.tv_nsec) << 32) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         reinterpret_cast<std::uintptr_t>(&now);
}

}  // namespace

// Making one suffix of each kind at once means the first one handed out
// uses counter value 3.
UniqueNameGenerator::UniqueNameGenerator() : randomBits_(DrawRandomBits()) {
  MakeKillmeSuffix();
  MakeTempSuffix();
}

std::uint32_t UniqueNameGenerator::Hash(std::initializer_list<std::uint64_t> values) {
  std::uint32_t hash = 0;
  for (const std::uint64_t value : values) {
    for (int i = 0; i < 8; ++i) {
      hash += static_cast<std::uint8_t>(value >> (8 * i));
      hash += hash << 10;
      hash ^= hash >> 6;
    }
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

std::uint64_t UniqueNameGenerator::ProcessSalt() const {
  return randomBits_ ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

std::uint32_t UniqueNameGenerator::Next() {
  const std::uint64_t counter = counter_.fetch_add(1) + 1;
  const auto now = platform::GetClock().Now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return Hash({static_cast<std::uint64_t>(seconds), counter, ProcessSalt()});
}

String UniqueNameGenerator::MakeTempSuffix() {
  String suffix = String::Format(L".%08x.temp", Next());
  std::lock_guard<std::mutex> guard(lock_);
  lastTemp_ = suffix;
  return suffix;
}

String UniqueNameGenerator::MakeKillmeSuffix() {
  String suffix = String::Format(L".%08x.killme", Next());
  std::lock_guard<std::mutex> guard(lock_);
  lastKillme_ = suffix;
  return suffix;
}

String UniqueNameGenerator::LastTempSuffix() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastTemp_;
}

}  // namespace zm::utils
