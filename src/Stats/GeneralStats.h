#pragma once
// The figures of one installation that become the stats_info document:
// the general record with its per-source counters, per-file diff times and
// one entry per patch.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace stats {

// Bytes from one kind of source, how many sources and the bytes per source.
struct SourceCounters {
  std::uint64_t downloadSize = 0;
  std::uint64_t peersCount = 0;
  double rate = 0.0;
};

struct AverageSpeed {
  // rate = download size / peers count in whole numbers; 0 without peers.
  static void Compute(SourceCounters& counters);
};

enum PeerType : std::size_t {
  PEER_TYPE_STATIC_SEEDS = 0,
  PEER_TYPE_WEB_SEEDS = 1,
  PEER_TYPE_LAUNCHER = 2,
  PEER_TYPE_OTHER = 3,
  PEER_TYPE_HTTP = 4,
  PEER_TYPE_COUNT = 5,
};

enum PeerProvider : std::size_t {
  PEER_PROVIDER_DHT = 0,
  PEER_PROVIDER_TRACKER = 1,
  PEER_PROVIDER_LSD = 2,
  PEER_PROVIDER_PEER_EXCHANGE = 3,
  PEER_PROVIDER_NONE = 4,
  PEER_PROVIDER_COUNT = 5,
};

struct FileDiffTime {
  // A file name without folders.
  std::string name;
  std::int32_t time = 0;
};

struct PatchEntry {
  // Reads the installation id and the date now.
  PatchEntry();

  std::string id;
  std::string dateUtc;
  std::string protocol = "none";
  std::uint64_t patchSize = 0;
  std::uint32_t downloadTime = 0;
  std::uint32_t unpackTime = 0;
  bool fullyDownloaded = true;
  bool parallelDownloaded = false;
  std::string serverIp = "0.0.0.0";
};

struct GeneralStats {
  // Reads (or makes) the installation id and takes the date now.
  GeneralStats();

  std::string id;
  std::string versionFrom = "unknown";
  std::string versionTo = "unknown";
  std::string language = "unknown";
  std::string dateUtc;
  bool interrupted = false;
  std::uint32_t updateTime = 0;
  std::uint32_t unpackTime = 0;
  std::uint32_t bdiffsTime = 0;
  std::uint32_t downloadTime = 0;
  std::uint64_t downloadSize = 0;
  std::uint32_t downloadAverageSpeed = 0;
  bool downloadInterrupted = false;
  bool unpackInterrupted = false;
  bool bdiffsInterrupted = false;
  bool downloadSpeedLimited = false;
  std::set<std::string> targets;
  std::array<SourceCounters, PEER_TYPE_COUNT> perPeerType{};
  std::array<SourceCounters, PEER_PROVIDER_COUNT> perPeerProvider{};
  std::uint64_t uploadSize = 0;
  std::uint16_t filesCountIc = 0;
  std::uint64_t filesSizeIc = 0;
  std::vector<FileDiffTime> bdiffPerFileTime;
  std::map<std::string, PatchEntry> patches;

  // The entry of that patch, made with its defaults when missing.
  PatchEntry& Patch(const std::string& name);
};

}  // namespace stats
