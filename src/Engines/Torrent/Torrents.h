#pragma once
// The launcher's only door to BitTorrent: one library session for the life
// of the process, started and quieted by the torrent transfer actions. A
// caller adds a .torrent file whose single file is to become a given target
// file (fed by the swarm and by HTTP web seeds), follows it by our own
// torrent id, reads its state, takes the session's events and removes it
// again.
//
// Every operation is serialised by one process-wide recursive lock. The
// torrent operations do nothing and report failure unless the session is
// running. The library's threads never take that lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Base/Threads/CriticalSection.h"
#include "Engines/Torrent/NetworkProfile.h"
#include "Engines/Torrent/TorrentTypes.h"

namespace stats {
class PeerStatisticsReport;
}  // namespace stats

namespace zm::ptp {

class TorrentSession;
namespace detail {
class LibrarySession;
}

class Torrents {
 public:
  // The wrapper; made on first use, shut down at process exit.
  static Torrents& Instance();

  // Starts the session, or answers true at once while it runs (a different
  // forbidUpload is then ignored). In forbid-upload mode nothing is uploaded
  // and no discovery service runs.
  bool Init(int listenPort, bool forbidUpload);
  // Removes every torrent (files kept), stops local discovery, UPnP and
  // NAT-PMP and forgets every event still queued. The library session stays
  // for the next Init.
  void Shutdown();

  // Our torrent id, or kNoTorrent. Adding the same content again answers the
  // id it already has.
  std::int32_t AddTorrent(const TorrentAddParams& params);
  // Pauses and removes the torrent, with its files when asked.
  void RemoveTorrent(std::int32_t id, bool deleteFiles);

  bool IsValid(std::int32_t id);
  // False also when the torrent is gone from the library.
  bool GetInfoHash(std::int32_t id, std::array<std::uint8_t, 20>& hash);
  // A torrent gone from the library gives the default status and true.
  bool GetStatus(std::int32_t id, TorrentStatus& status);
  bool GetPayloadDownloaded(std::int32_t id, std::uint64_t& bytes);
  // Seconds since it was added; the low 32 bits of its wanted bytes on disk.
  bool GetAgeAndStatusValue(std::int32_t id, std::int64_t& seconds, std::uint32_t& value);
  // 0 while checking; a little above 0 when some parts per million are done.
  bool GetProgress(std::int32_t id, float& progress);
  bool GetName(std::int32_t id, String& name);
  // Renames the torrent's first file to the last component of path, within
  // its folder; the outcome arrives as an event.
  void RenameFile(std::int32_t id, const wchar_t* path);

  // These two need the session holder and a known id only.
  void AddWebSeeds(std::int32_t id, const std::vector<String>& urls);
  bool GetWebSeeds(std::int32_t id, std::set<String>& urls);
  // Drops one web seed entry (full URL), so that a seed that failed can be
  // added again later: the library never asks a failed seed again.
  void RemoveWebSeed(std::int32_t id, const String& url);

  // Every event queued since the last call, oldest first.
  std::deque<TorrentEvent> PopAlerts();

  bool GetSessionStatus(SessionStatus& status);
  // Bytes per second, 0 = unlimited. Applies to every peer, local ones too.
  bool SetDownloadRateLimit(int bytesPerSecond);
  // Seconds since the running session was started; 0 when it is not.
  std::uint64_t GetSessionUptime();
  // The session, its torrents and their peers as text tables for the log.
  String GetInfoText();

  // Moves the per-peer transfer figures gathered so far into the report.
  void FlushPeerStatistics(stats::PeerStatisticsReport& report);

  // ---- for tests and benchmarks ----

  // Takes effect at the next Init (and when the library session is made).
  void SetNetworkProfile(const NetworkProfile& profile);
  // The port the session listens on; 0 when it does not run.
  int GetListenPort();
  // Opens a TCP connection from the torrent to a peer.
  bool ConnectPeer(std::int32_t id, const std::string& address, int port);
  // A torrent that moves no data for this long while it could reports a
  // stall error; 0 turns the watch off.
  void SetStallTimeout(std::uint32_t seconds);
  static constexpr std::uint32_t kDefaultStallTimeoutSeconds = 180;

  ~Torrents();
  Torrents(const Torrents&) = delete;
  Torrents& operator=(const Torrents&) = delete;

 private:
  enum : std::int32_t { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_STOPPING = 2 };

  Torrents();

  bool pvt_IsRunning() const { return state_.Read() == STATE_RUNNING; }
  void pvt_RemoveEntry(std::int32_t id, bool deleteFiles);
  void pvt_TakeLibraryEvents();
  void pvt_WatchStalls();

  utils::CriticalSection lock_;
  utils::AtomicInt state_{STATE_IDLE};
  std::unique_ptr<detail::LibrarySession> library_;
  std::unique_ptr<TorrentSession> holder_;
  NetworkProfile profile_;
  std::uint32_t stallTimeoutSeconds_ = kDefaultStallTimeoutSeconds;
  std::int32_t nextId_ = 1;
};

}  // namespace zm::ptp
