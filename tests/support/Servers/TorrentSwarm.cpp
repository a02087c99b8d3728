/*
 * Makes test data and torrent files on disk, and wraps a libtorrent session as a peer that is
 * driven step by step. The torrent makers all end in WriteTorrent, which hashes the data on disk,
 * so the data must be there first. A peer gets its torrent from Seed or Leech, which both go
 * through Impl::Add; Connect and the counters then work on the handle stored there. Progress is
 * learned by polling that handle.
 */
#include "support/Servers/TorrentSwarm.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace zm::testing {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteTorrent(lt::create_torrent& torrent, const std::string& folder, const std::string& torrentFile) {
  // Opens each file at folder plus its stored name and has to run before generate(), which puts
  // the hashes into the torrent.
  lt::set_piece_hashes(torrent, folder);
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), torrent.generate());
  WriteFile(torrentFile, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::string MakeTestBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // A zero state would stay zero through every shift and xor and give only zero bytes, so seed 0
  // yields the same data as seed 1.
  std::uint32_t state = seed ? seed : 1;
  for (char& byte : bytes) {
    // With state 1 the three steps give 8193, 8193 and 270369 (0x42021), so the first byte is
    // 0x21.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

int PieceSizeFor(std::uint64_t size) {
  // For 100,000,000 bytes, a thousand pieces of 16, 32 and 64 KiB fall short and 128 KiB covers
  // it. An empty file keeps 16 KiB.
  int piece = 16 * 1024;
  while (piece < 4 * 1024 * 1024 && static_cast<std::uint64_t>(piece) * 1000 < size) piece *= 2;
  return piece;
}

void MakeTorrentFile(const std::string& dataFile, const std::string& torrentFile, const TorrentFileOptions& options) {
  const std::filesystem::path data(dataFile);
  lt::file_storage files;
  files.add_file(options.name.empty() ? data.filename().string() : options.name,
                 static_cast<std::int64_t>(std::filesystem::file_size(data)));
  lt::create_torrent torrent(files, options.pieceSize, lt::create_torrent::v1_only);
  for (const std::string& seed : options.webSeeds) torrent.add_url_seed(seed);
  // Without another name the data already lies where the hashing looks for it, so no copy is
  // needed.
  if (options.name.empty()) {
    WriteTorrent(torrent, data.parent_path().string(), torrentFile);
    return;
  }
  // The hashes are read under the stored name.
  const std::filesystem::path staged = data.parent_path() / ("staged-" + std::to_string(::getpid()));
  // The process id keeps test processes that share a data folder from using the same staging
  // folder.
  std::filesystem::create_directories(staged);
  std::filesystem::copy_file(data, staged / options.name, std::filesystem::copy_options::overwrite_existing);
  WriteTorrent(torrent, staged.string(), torrentFile);
  std::filesystem::remove_all(staged);
}

std::string WithWebSeed(const std::string& torrent, const std::string& url) {
  lt::error_code error;
  const lt::bdecode_node node = lt::bdecode(torrent, error);
  if (error || node.type() != lt::bdecode_node::dict_t) throw std::runtime_error("not a torrent file");
  lt::entry file(node);
  // Creates the key when the torrent has none; the new entry is neither string nor list, so the
  // lines below turn it into an empty list.
  lt::entry& seeds = file["url-list"];
  // A single web seed may be stored as a plain string; it becomes the first element of a list, so
  // it is kept when url is added.
  if (seeds.type() == lt::entry::string_t) seeds = lt::entry::list_type{seeds};
  if (seeds.type() != lt::entry::list_t) seeds = lt::entry::list_type{};
  seeds.list().emplace_back(url);
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), file);
  return bytes;
}

void MakeMultiFileTorrent(const std::string& folder, const std::string& name,
                          const std::vector<std::pair<std::string, std::size_t>>& files,
                          const std::string& torrentFile,
                          const std::vector<std::pair<std::string, std::string>>& links) {
  lt::file_storage storage;
  // Counts up per file, so the first is made from seed 7, the second from 8, and files of equal
  // size still differ in content.
  std::uint32_t seed = 7;
  for (const auto& [path, size] : files) {
    const std::filesystem::path full = std::filesystem::path(folder) / name / path;
    std::filesystem::create_directories(full.parent_path());
    WriteFile(full.string(), MakeTestBytes(size, seed++));
    storage.add_file(name + "/" + path, static_cast<std::int64_t>(size));
  }
  // Links have size 0 and are not created on disk; the torrent records only their path and target.
  for (const auto& [path, target] : links)
    storage.add_file(name + "/" + path, 0, lt::file_storage::flag_symlink, 0, target);
  lt::create_torrent torrent(storage, 16 * 1024, lt::create_torrent::v1_only | lt::create_torrent::symlinks);
  WriteTorrent(torrent, folder, torrentFile);
}

struct LoopbackPeer::Impl {
  explicit Impl(const std::string& peerIdPrefix) : session(Params(peerIdPrefix)) {}

  static lt::session_params Params(const std::string& peerIdPrefix) {
    lt::settings_pack pack;
    // Port 0 lets the system choose, so several peers can run side by side; Port() tells which one
    // it became.
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // Connections this peer opens are TCP; the library tries uTP first when
    // it may, which is slow on loopback. Incoming uTP is answered.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_int(lt::settings_pack::alert_mask, 0);
    if (!peerIdPrefix.empty()) pack.set_str(lt::settings_pack::peer_fingerprint, peerIdPrefix);
    // The empty list stands in place of the library's default extensions, peer exchange among
    // them. With the discovery settings above switched off as well, peers meet through Connect.
    return lt::session_params(std::move(pack), {});
  }

  void Add(const std::string& torrentFile, const std::string& folder, bool seed) {
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(torrentFile);
    params.save_path = folder;
    // Both flags are set by default; cleared, the torrent starts at once and the session's
    // queueing doesn't pause it.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    // Seed mode takes the data as complete without reading it all, and hashes a piece when it is
    // first requested.
    if (seed) params.flags |= lt::torrent_flags::seed_mode;
    torrent = session.add_torrent(std::move(params));
  }

  // With no flags the library skips the fields that are costly to gather; state, totals and
  // is_finished are filled regardless.
  lt::torrent_status Status() const { return torrent.status(lt::status_flags_t{}); }

  std::vector<lt::peer_info> Peers() const {
    std::vector<lt::peer_info> peers;
    torrent.get_peer_info(peers);
    return peers;
  }

  lt::session session;
  lt::torrent_handle torrent;
};

LoopbackPeer::LoopbackPeer(const std::string& peerIdPrefix) : impl_(std::make_unique<Impl>(peerIdPrefix)) {}
LoopbackPeer::~LoopbackPeer() = default;

int LoopbackPeer::Port() const {
  // The listening socket opens on the session's own thread, so the port can still be 0 just after
  // construction.
  WaitUntil([&] { return impl_->session.listen_port() != 0; });
  return impl_->session.listen_port();
}

void LoopbackPeer::Seed(const std::string& torrentFile, const std::string& folder, bool checkFirst) {
  // The meaning flips here: checkFirst false adds the torrent in seed mode, true has the library
  // hash the data first.
  impl_->Add(torrentFile, folder, !checkFirst);
  // Until its first check ends (a look at the resume data in seed mode) the
  // torrent turns every peer away, and a peer turned away dials again only
  // minutes later. The state, unlike is_seeding, says when it has ended.
  WaitUntil([&] { return impl_->Status().state == lt::torrent_status::seeding; }, std::chrono::minutes(2));
}

// Returns without waiting, unlike Seed. Data already in folder is checked and pieces that match
// are not fetched again.
void LoopbackPeer::Leech(const std::string& torrentFile, const std::string& folder) {
  impl_->Add(torrentFile, folder, false);
}

// Needs an earlier Seed or Leech on this peer, since the handle refers to no torrent before. The
// connection is made in the background, so poll ConnectedPeers to see it.
void LoopbackPeer::Connect(int port) {
  impl_->torrent.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                              lt::peer_source_flags_t{}, lt::pex_flags_t{});
}

// Payload counts leave out protocol overhead, so they can be set against file sizes.
std::int64_t LoopbackPeer::PayloadDownloaded() const { return impl_->Status().total_payload_download; }
std::int64_t LoopbackPeer::PayloadUploaded() const { return impl_->Status().total_payload_upload; }
bool LoopbackPeer::IsFinished() const { return impl_->Status().is_finished; }

int LoopbackPeer::ConnectedPeers() const { return static_cast<int>(impl_->Peers().size()); }

int LoopbackPeer::InterestingPeers() const {
  int count = 0;
  for (const lt::peer_info& peer : impl_->Peers())
    if (peer.flags & lt::peer_info::interesting) ++count;
  return count;
}

}  // namespace zm::testing
