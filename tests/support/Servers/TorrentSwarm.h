#pragma once
// The swarm of the torrent tests and benchmarks, all on 127.0.0.1: data and
// torrent files made on the spot, and peers of the torrent library in this
// process that seed or download one torrent each. Nothing is started on the
// network besides the peers' own listening sockets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zm::testing {

// size bytes of repeatable pseudo-random data.
std::string MakeTestBytes(std::size_t size, std::uint32_t seed = 1);

struct TorrentFileOptions {
  int pieceSize = 16 * 1024;
  std::vector<std::string> webSeeds;
  // Stored as the torrent's file name instead of the data file's.
  std::string name;
};

// A piece size for a file of size bytes: 16 KiB and up, doubling until a
// thousand pieces cover it (4 MiB at most).
int PieceSizeFor(std::uint64_t size);

// A v1 torrent of the single file dataFile, written to torrentFile.
void MakeTorrentFile(const std::string& dataFile, const std::string& torrentFile,
                     const TorrentFileOptions& options = {});

// The bytes of a torrent file with url added to its web seeds. The seeds
// lie outside the info dictionary, so the info hash stays. Throws
// std::runtime_error when the bytes are no torrent file.
std::string WithWebSeed(const std::string& torrent, const std::string& url);

// A torrent of several files: each (relative path, size) lies below
// folder/name; the data is made and written too. Each (relative path,
// target) of links is a symbolic link the torrent asks for.
void MakeMultiFileTorrent(const std::string& folder, const std::string& name,
                          const std::vector<std::pair<std::string, std::size_t>>& files,
                          const std::string& torrentFile,
                          const std::vector<std::pair<std::string, std::string>>& links = {});

class LoopbackPeer {
 public:
  // peerIdPrefix: the start of the peer id (the library's own by default).
  explicit LoopbackPeer(const std::string& peerIdPrefix = std::string());
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const;
  // Serves the torrent whose data lies in folder, each piece checked when
  // first asked for, or, when checkFirst, after the whole data was checked.
  // Returns once the torrent takes peers.
  void Seed(const std::string& torrentFile, const std::string& folder, bool checkFirst = false);
  // Downloads the torrent into folder.
  void Leech(const std::string& torrentFile, const std::string& folder);
  // A TCP connection to the peer on that port of 127.0.0.1.
  void Connect(int port);

  std::int64_t PayloadDownloaded() const;
  std::int64_t PayloadUploaded() const;
  bool IsFinished() const;
  // Peers connected to the torrent.
  int ConnectedPeers() const;
  // Connected peers that have pieces we want.
  int InterestingPeers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Polls the condition until it holds or the deadline passes (a hung test
// fails instead of hanging); true when it held.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zm::testing
