/*
 * Does the arithmetic on byte counters kept per source kind and host: adding, subtracting and
 * averaging. Difference takes two snapshots and yields what was moved between them, and Add can
 * merge such a result into another record. All of it works on unsigned numbers, so each
 * subtraction is guarded against wrapping below 0.
 */
#include "Stats/TransferCounters.h"

#include <cmath>
#include <set>

namespace stats {
namespace {

// Indexing creates a missing kind or host with 0 bytes, so hosts known only to the added record
// are taken over as they are.
void AddAll(TransferCounters::KindBytes& into, const TransferCounters::KindBytes& from) {
  for (const auto& [kind, hosts] : from) {
    for (const auto& [host, bytes] : hosts) into[kind][host] += bytes;
  }
}

// Looks up with find, because indexing would insert entries and cannot be used on a const map.
std::uint64_t BytesOf(const TransferCounters::KindBytes& map, SourceKind kind, const zm::String& host) {
  const auto hosts = map.find(kind);
  if (hosts == map.end()) return 0;
  const auto found = hosts->second.find(host);
  return found == hosts->second.end() ? 0 : found->second;
}

TransferCounters::KindBytes Subtract(const TransferCounters::KindBytes& earlier,
                                     const TransferCounters::KindBytes& later) {
  // The keys of both maps are joined, so a host seen in only one snapshot also gets an entry in
  // the result.
  std::set<std::pair<SourceKind, zm::String>> keys;
  for (const auto* map : {&earlier, &later}) {
    for (const auto& [kind, hosts] : *map) {
      for (const auto& entry : hosts) keys.emplace(kind, entry.first);
    }
  }
  TransferCounters::KindBytes result;
  for (const auto& [kind, host] : keys) {
    const std::uint64_t before = BytesOf(earlier, kind, host);
    const std::uint64_t after = BytesOf(later, kind, host);
    // From 500 to 800 bytes gives 300; from 500 to 300 gives 0 instead of a huge wrapped number.
    // The 0 entry is stored too, and operator== tells it apart from a missing host.
    result[kind][host] = after > before ? after - before : 0;
  }
  return result;
}

std::uint64_t SumOfKind(const TransferCounters::KindBytes& map, SourceKind kind) {
  std::uint64_t sum = 0;
  if (const auto hosts = map.find(kind); hosts != map.end()) {
    for (const auto& entry : hosts->second) sum += entry.second;
  }
  return sum;
}

}  // namespace

void TransferCounters::AddPayloadBytes(SourceKind kind, const zm::String& host, std::uint64_t bytes) {
  payloadBytes[kind][host] += bytes;
}

void TransferCounters::AddTotalBytes(SourceKind kind, const zm::String& host, std::uint64_t bytes) {
  totalBytes[kind][host] += bytes;
}

void TransferCounters::Add(const TransferCounters& other) {
  time += other.time;
  torrentHashFails += other.torrentHashFails;
  AddAll(payloadBytes, other.payloadBytes);
  AddAll(totalBytes, other.totalBytes);
}

TransferCounters TransferCounters::Difference(const TransferCounters& earlier, const TransferCounters& later) {
  TransferCounters result;
  // Checked before anything is subtracted: a later record with less time cannot continue the
  // earlier one, so even its larger byte counts are not used.
  if (later.time < earlier.time) return result;
  result.time = later.time - earlier.time;
  // Counts never go below 0, as the hosts' bytes do not.
  result.torrentHashFails =
      later.torrentHashFails > earlier.torrentHashFails ? later.torrentHashFails - earlier.torrentHashFails : 0;
  result.payloadBytes = Subtract(earlier.payloadBytes, later.payloadBytes);
  result.totalBytes = Subtract(earlier.totalBytes, later.totalBytes);
  return result;
}

bool TransferCounters::operator==(const TransferCounters& other) const {
  return time == other.time && torrentHashFails == other.torrentHashFails && payloadBytes == other.payloadBytes &&
         totalBytes == other.totalBytes;
}

// For example, 10,485,760 bytes in 4 seconds are divided by 4096 and give 2560; 3000 bytes in 2
// seconds give 1.46, rounded down to 1. The early return avoids dividing by 0.
std::pair<std::uint64_t, std::uint64_t> ComputeAverageSpeeds(const TransferCounters& counters, SourceKind kind) {
  if (counters.time == 0) return {0, 0};
  const double divisor = static_cast<double>(counters.time) * 1024.0;
  const auto speed = [divisor](std::uint64_t bytes) {
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(bytes) / divisor));
  };
  return {speed(SumOfKind(counters.payloadBytes, kind)), speed(SumOfKind(counters.totalBytes, kind))};
}

}  // namespace stats
