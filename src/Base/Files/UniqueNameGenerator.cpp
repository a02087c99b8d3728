#include "Base/Files/UniqueNameGenerator.h"

#include <chrono>

#include "Platform/Clock.h"

namespace zm::utils {

UniqueNameGenerator& UniqueNameGenerator::Instance() {
  static UniqueNameGenerator generator;
  return generator;
}

// Making one suffix of each kind at once means the first one handed out
// uses counter value 3.
UniqueNameGenerator::UniqueNameGenerator() {
  MakeKillmeSuffix();
  MakeTempSuffix();
}

std::uint32_t UniqueNameGenerator::Hash(std::int64_t seconds, std::uint64_t counter) {
  std::uint32_t hash = 0;
  auto feed = [&hash](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash += static_cast<std::uint8_t>(value >> (8 * i));
      hash += hash << 10;
      hash ^= hash >> 6;
    }
  };
  feed(static_cast<std::uint64_t>(seconds));
  feed(counter);
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

std::uint32_t UniqueNameGenerator::Next() {
  const std::uint64_t counter = counter_.fetch_add(1) + 1;
  const auto now = platform::GetClock().Now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return Hash(static_cast<std::int64_t>(seconds), counter);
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

String UniqueNameGenerator::LastKillmeSuffix() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastKillme_;
}

}  // namespace zm::utils
