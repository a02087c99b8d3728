#pragma once
// Moves files by BitTorrent through the process-wide torrent session, which
// it starts when it is made and shuts down when it goes. Its owner adds one
// torrent per wanted file; each downloads under a temporary target and takes
// the torrent's own name once complete. The action turns the session's
// events into ptp alerts in its queue (the context is our torrent id: -1 for
// a torrent that could not be added, none for the session), keeps byte
// counters for progress and speed, gives failed web seeds another chance
// now and then, and is done when no torrent is active any more.
//
// It has no thread: its owner steps it. A torrent whose downloaded share
// stops growing while it downloads ends as a failed torrent, so that an
// owner waiting for the action is never left waiting for ever.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Base/Text/String.h"
#include "Base/Threads/LockedCounter64.h"
#include "Engines/Torrent/TorrentTypes.h"
#include "Update/Actions/Foundation/Action.h"

// The alerts' context value of a torrent id, and back (0 for the session).
void* TorrentContext(std::int32_t id);
std::int32_t TorrentIdOf(const void* context);

class ActionTorrents : public Action {
 public:
  enum TorrentRecordState : std::int32_t {
    TORRENT_BUILDING = 0,
    TORRENT_RUNNING = 1,
    // Finished; its file is being given its final name.
    TORRENT_RENAMING = 2,
    TORRENT_COMPLETE = 3,
    // Final: failed or could not be added.
    TORRENT_STOPPED = 4,
  };

  struct TorrentRecord {
    std::int32_t id = zm::ptp::kNoTorrent;
    // As the session reports it once added.
    zm::String name;
    std::uint64_t size = 0;
    std::atomic<std::int32_t> state{TORRENT_BUILDING};
    std::uint64_t addedTime = 0;
    // When its best progress last grew, or when it was last not
    // downloading (time spent queued or checking does not count).
    std::uint64_t lastGrowthTime = 0;
    std::uint64_t bestProgressSeen = 0;
    std::uint64_t bestProgress = 0;
    // The low 32 bits of its wanted bytes on disk when it began downloading.
    std::uint32_t downloadStartValue = 0;
  };

  // Seconds a downloading torrent may go without its verified share growing.
  static constexpr std::uint64_t kNoProgressTimeoutSeconds = 1800;
  // Failed web seeds come back after this many steps.
  static constexpr std::int32_t kWebSeedRestorePasses = 50000;
  static constexpr std::int32_t kConnectionsPerSeed = 5;

  // Starts the session with the configured port and download limit; a
  // session that cannot start is reported as a ptp_error and every add then
  // fails.
  ActionTorrents(zm::String name, bool forbidUpload);
  // Stores the session's upload in the statistics, removes every torrent
  // (files kept) and shuts the session down.
  ~ActionTorrents() override;

  bool Start() override;
  // Removes every torrent; the session keeps running.
  void Stop() override;
  void OnRun() override;

  // Adds the torrent of torrentFile, downloading into targetFile; with two
  // or more web seeds each gets one connection. The torrent id, or -1 after
  // a ptp_error. An empty name takes the torrent's own.
  std::int32_t CreateTorrent(const zm::String& torrentFile, const zm::String& targetFile, const zm::String& name,
                             std::uint64_t size, const std::set<zm::String>* webSeeds,
                             std::int32_t connectionsPerSeed);
  std::int32_t CreateTorrent(const zm::String& torrentFile, const zm::String& targetFile, std::uint64_t size,
                             const std::set<zm::String>* webSeeds, std::int32_t connectionsPerSeed);
  void RemoveTorrent(std::int32_t id);
  void RemoveAllTorrents();
  // Renames the torrent's file within its folder.
  void RenameTorrentFile(std::int32_t id, const zm::String& newName);
  // Adds back the web seeds each torrent had when it was added and lost
  // since.
  void RestoreWebSeeds();

  const TorrentRecord* FindTorrent(std::int32_t id) const;
  // Progress in bytes (never decreasing), and the payload received, the
  // owners' speed input.
  std::uint64_t GetDoneBytes() const { return doneBytes_.Get(); }
  std::uint64_t GetPayloadBytes() const { return payloadBytes_.Get(); }
  std::uint64_t GetTotalBytes() const { return totalBytes_.Get(); }
  float GetBytesRatio() const;

 private:
  // False when the rest of this pass's events are to be left alone.
  bool pvt_HandleEvent(const zm::ptp::TorrentEvent& event);
  void pvt_OnTorrentFinished(TorrentRecord& record, const zm::ptp::TorrentEvent& event);
  void pvt_OnFileRenamed(TorrentRecord& record, const zm::ptp::TorrentEvent& event);
  // The once-a-second progress, and the pass after a torrent ended; true
  // when no torrent is active.
  bool pvt_UpdateProgress(std::uint64_t now);
  void pvt_Fail(TorrentRecord& record, const wchar_t* what, const zm::String& message,
                const boost::system::error_code& error);
  TorrentRecord* pvt_Find(std::int32_t id);

  std::map<std::int32_t, std::unique_ptr<TorrentRecord>> torrents_;
  std::map<zm::String, TorrentRecord*> names_;
  zm::utils::LockedCounter64 totalBytes_;
  zm::utils::LockedCounter64 completedBytes_;
  zm::utils::LockedCounter64 payloadBytes_;
  zm::utils::LockedCounter64 completedPayloadBytes_;
  std::uint64_t startTime_ = 0;
  std::uint64_t lastRunTime_ = 0;
  // A torrent completed or failed in this pass (the progress and the end
  // wait for the next one, after its owner read the alert).
  bool torrentEnded_ = false;
  zm::utils::LockedCounter64 doneBytes_;
  std::map<std::int32_t, std::set<zm::String>> webSeeds_;
  std::int32_t restoreCounter_ = 0;
};
