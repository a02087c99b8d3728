// The torrent session wrapper over the library. Calls on a torrent handle
// throw when the torrent is gone; each is caught where it is made.

#include "Engines/Torrent/Torrents.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <chrono>
#include <map>
#include <mutex>

#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Torrent/PeerTransferTable.h"
#include "Engines/Torrent/StallWatch.h"
#include "Engines/Torrent/TorrentProgress.h"
#include "Engines/Torrent/TorrentTarget.h"
#include "Engines/Torrent/TorrentTexts.h"
#include "Engines/Torrent/WebSeedUrls.h"
#include "Engines/Torrent/detail/AlertEvents.h"
#include "Engines/Torrent/detail/Plugins.h"
#include "Engines/Torrent/detail/SessionSettings.h"

namespace zm::ptp {

// ToPeerSnapshot and ToStatus pass the library's flags and states on as plain integers, so these
// constants must have the library's values. A library that numbers them otherwise stops the build
// here.
static_assert(PEER_INTERESTING == static_cast<std::uint32_t>(lt::peer_info::interesting));
static_assert(PEER_LOCAL_CONNECTION == static_cast<std::uint32_t>(lt::peer_info::local_connection));
static_assert(PEER_ON_PAROLE == static_cast<std::uint32_t>(lt::peer_info::on_parole));
static_assert(PEER_UPLOAD_ONLY == static_cast<std::uint32_t>(lt::peer_info::upload_only));
static_assert(PEER_UTP_SOCKET == static_cast<std::uint32_t>(lt::peer_info::utp_socket));
static_assert(PEER_SOURCE_INCOMING == static_cast<std::uint8_t>(lt::peer_info::incoming));
static_assert(PEER_CONNECTION_WEB_SEED == static_cast<std::uint8_t>(lt::peer_info::web_seed));
static_assert(PEER_CONNECTION_HTTP_SEED == static_cast<std::uint8_t>(lt::peer_info::http_seed));
static_assert(PEER_BANDWIDTH_NETWORK == static_cast<std::uint8_t>(lt::peer_info::bw_network));
static_assert(TORRENT_CHECKING_RESUME_DATA == static_cast<int>(lt::torrent_status::checking_resume_data));
static_assert(TORRENT_DOWNLOADING == static_cast<int>(lt::torrent_status::downloading));

namespace detail {

// The library session, made by the first Init and kept for the life of the
// process, with its cumulative figures.
class LibrarySession {
 public:
  // The options shape the session only when it is first made; later runs change it through
  // apply_settings in Init.
  explicit LibrarySession(const SessionOptions& options)
      : session_(lt::session_params(BuildSessionSettings(options), {})) {
    // Registered once: every Init reuses this session, and each factory
    // looks at the mode when a torrent is added.
    session_.add_extension(&CreateNormalModePexPlugin);
    session_.add_extension(&CreateNormalModeSmartBanPlugin);
    session_.add_extension(&CreateTorrentForbidUploadPlugin);
  }

  lt::session& Session() { return session_; }

  // Figures of the last session_stats_alert.
  struct Counters {
    // The four byte counts run on from the making of the library session, across Shutdown and
    // Init, because that session is kept.
    std::int64_t recvBytes = 0;
    std::int64_t sentBytes = 0;
    std::int64_t recvPayloadBytes = 0;
    std::int64_t sentPayloadBytes = 0;
    // Not a running total: the number of peers connected when the figures were made.
    std::int64_t peersConnected = 0;
    // Rises by one with each alert taken, and 0 means there are no figures yet. GetSessionStatus
    // compares it to see that its request was answered.
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point taken;
  };
  Counters counters;

  void TakeCounters(const lt::session_stats_alert& alert) {
    // The positions of the metrics are looked up by name once, on the first alert, and then index
    // the values of each alert.
    static const int recv = lt::find_metric_idx("net.recv_bytes");
    static const int sent = lt::find_metric_idx("net.sent_bytes");
    static const int recvPayload = lt::find_metric_idx("net.recv_payload_bytes");
    static const int sentPayload = lt::find_metric_idx("net.sent_payload_bytes");
    static const int peers = lt::find_metric_idx("peer.num_peers_connected");
    const auto values = alert.counters();
    counters.recvBytes = values[recv];
    counters.sentBytes = values[sent];
    counters.recvPayloadBytes = values[recvPayload];
    counters.sentPayloadBytes = values[sentPayload];
    counters.peersConnected = values[peers];
    // The time of taking, not of the alert itself; the age tested in GetSessionStatus counts from
    // here.
    counters.taken = std::chrono::steady_clock::now();
    ++counters.sequence;
  }

 private:
  lt::session session_;
};

}  // namespace detail

namespace {

using detail::LibrarySession;

// Session figures younger than this are given out again instead of asking
// the library (the transfer action asks on every step).
constexpr auto kSessionStatusMaxAge = std::chrono::milliseconds(250);
// The longest GetSessionStatus waits, with the lock held, for new figures before it makes do with
// the old ones.
constexpr auto kSessionStatusWait = std::chrono::seconds(2);
// ERROR_TIMEOUT.
constexpr int kStallErrorCode = 1460;

// Runs a call on a torrent handle; false when the torrent is gone.
template <typename Call>
bool OnHandle(Call&& call) {
  // Only system_error, which the library throws for a handle without a torrent, becomes false;
  // other exceptions pass through. What the call wrote before it threw stays written.
  try {
    call();
    return true;
  } catch (const boost::system::system_error&) {
    return false;
  }
}

TorrentStatus ToStatus(const lt::torrent_status& s) {
  TorrentStatus status;
  status.state = static_cast<std::int32_t>(s.state);
  // Paused is a flag beside the state, not a state of its own: a paused torrent can still report
  // that it is downloading.
  status.paused = static_cast<bool>(s.flags & lt::torrent_flags::paused);
  status.progress = s.progress;
  // The same share in parts per million, so a progress of 0.25 is 250000 here.
  status.progressPpm = s.progress_ppm;
  status.totalDownload = s.total_download;
  status.totalUpload = s.total_upload;
  status.totalPayloadDownload = s.total_payload_download;
  status.totalPayloadUpload = s.total_payload_upload;
  status.totalWantedDone = s.total_wanted_done;
  status.totalWanted = s.total_wanted;
  status.downloadRate = s.download_rate;
  status.uploadRate = s.upload_rate;
  status.downloadPayloadRate = s.download_payload_rate;
  status.uploadPayloadRate = s.upload_payload_rate;
  status.numPeers = s.num_peers;
  status.numSeeds = s.num_seeds;
  status.name = s.name;
  return status;
}

PeerSnapshot ToPeerSnapshot(const lt::peer_info& peer) {
  PeerSnapshot snapshot;
  snapshot.downSpeed = peer.down_speed;
  snapshot.upSpeed = peer.up_speed;
  snapshot.totalDownload = peer.total_download;
  snapshot.totalUpload = peer.total_upload;
  snapshot.flags = static_cast<std::uint32_t>(peer.flags);
  snapshot.source = static_cast<std::uint32_t>(peer.source);
  snapshot.connectionType = static_cast<std::uint32_t>(peer.connection_type);
  snapshot.readState = static_cast<std::uint32_t>(peer.read_state);
  snapshot.writeState = static_cast<std::uint32_t>(peer.write_state);
  snapshot.address = peer.ip.address().to_string();
  return snapshot;
}

std::string LastComponent(const String& path) {
  // Cuts after the last forward slash: "a/b.pkg" gives "b.pkg", a path without a slash comes back
  // whole, and "a/" gives an empty name, which is left to the caller to judge.
  const std::size_t slash = path.rfind(L'/');
  return (slash == String::npos ? path : path.substr(slash + 1)).ToUtf8();
}

// A configuration that was never given its defaults says 0, which would
// allow no connection at all; the library's own limit stands in then.
int ReadConnectionsLimit() {
  constexpr int kLibraryDefault = 200;
  try {
    const int limit = utils::LauncherInfoSingle::Instance()->settings.GetConnectionsLimit();
    return limit > 0 ? limit : kLibraryDefault;
  } catch (...) {
    return kLibraryDefault;
  }
}

}  // namespace

// What is kept for one torrent under the id given to callers. The handle does not keep the torrent
// alive, so it can turn invalid while the entry is still in the map.
struct TorrentEntry {
  std::int32_t id = kNoTorrent;
  lt::torrent_handle handle;
  std::uint64_t timeAdded = 0;
  StallWatch stall;
};

// What one running session holds; made by Init, dropped by Shutdown.
class TorrentSession {
 public:
  // Borrowed from library_, which outlives this object.
  lt::session* session = nullptr;
  std::map<std::int32_t, TorrentEntry> torrents;
  std::uint64_t startTime = 0;
  // Events taken from the library and not yet handed out.
  std::deque<TorrentEvent> events;
  // Finished torrents whose data may still wait in the library's write
  // buffers: their event is handed out once the flush asked for is done.
  std::map<std::int32_t, TorrentEvent> finishing;
  // The tick second of the last stall check, which limits the checks to one per second.
  std::uint64_t lastStallCheck = 0;

  // The pointer leads into the map and holds until that entry is erased; adding other torrents
  // does not move it. Use it only under the lock.
  TorrentEntry* Find(std::int32_t id) {
    const auto found = torrents.find(id);
    return found == torrents.end() ? nullptr : &found->second;
  }
  // Searches by handle, since alerts know nothing of our ids. A torrent already erased from the
  // map gives kNoTorrent, even if the library still reports on it.
  std::int32_t IdOf(const lt::torrent_handle& handle) const {
    for (const auto& [id, entry] : torrents)
      if (entry.handle == handle) return id;
    return kNoTorrent;
  }
};

Torrents& Torrents::Instance() {
  static Torrents torrents;
  return torrents;
}

Torrents::Torrents() {
  // The accounting writes into the table while the library session ends,
  // so the table must be made first and so outlive the session.
  stats::PeerTransferTable::Instance();
}

Torrents::~Torrents() {
  // Drops the torrents and the holder first, because the holder borrows the session that the reset
  // then destroys.
  Shutdown();
  library_.reset();
}

// Starts a run. While one is running, a further call returns true and changes neither the port nor
// the upload mode. The library session is made on the first call and only given new settings
// afterwards. A failure leaves no holder and the state as it was, so Init may be called again.
bool Torrents::Init(int listenPort, bool forbidUpload) {
  // Read before the lock: callers may hold the configuration while they
  // wait for ours.
  const int connectionsLimit = ReadConnectionsLimit();
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (pvt_IsRunning()) return true;
  utils::WriteLog(utils::LOG_INFO,
                  String::Format(L"Initializing P2P session %s", forbidUpload ? L"(forbid upload)" : L""));

  detail::SessionOptions options;
  options.profile = profile_;
  options.listenPort = listenPort;
  options.forbidUpload = forbidUpload;
  options.connectionsLimit = connectionsLimit;
  try {
    SetForbidUploadMode(forbidUpload);
    if (!library_) {
      library_ = std::make_unique<LibrarySession>(options);
    } else {
      // What the quiet session reported while nobody ran it (the removals
      // of the last run) concerns no torrent of this run.
      std::vector<lt::alert*> stale;
      // The alerts remain the session's property, so the vector of pointers can simply be dropped.
      library_->Session().pop_alerts(&stale);
      library_->Session().apply_settings(detail::BuildSessionSettings(options));
    }
    library_->Session().set_peer_class_filter(detail::AllPeersGlobalFilter());
  } catch (const std::exception& e) {
    utils::WriteLog(utils::LOG_ERROR, String::Format(L"P2P session failed to start: %S", e.what()));
    return false;
  }
  holder_ = std::make_unique<TorrentSession>();
  holder_->startTime = utils::GetTickSeconds();
  holder_->session = &library_->Session();
  // Comes last, when the holder is complete: the other methods use holder_ without a further test
  // once pvt_IsRunning says yes.
  state_.Exchange(STATE_RUNNING);
  return true;
}

// Ends the run but not the library session, which only the destructor resets. The torrents go
// first, while the session pointer that pvt_RemoveEntry needs is still set, and their files stay
// on disk. Without a run this does nothing, so the destructor can call it in any state.
void Torrents::Shutdown() {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return;
  state_.Exchange(STATE_STOPPING);
  while (!holder_->torrents.empty()) pvt_RemoveEntry(holder_->torrents.begin()->first, false);
  if (holder_->session) {
    // A pack changes only the settings put into it, so the kept session merely stops its local
    // discovery and port mapping until the next Init applies its own settings.
    lt::settings_pack quiet;
    quiet.set_bool(lt::settings_pack::enable_lsd, false);
    quiet.set_bool(lt::settings_pack::enable_upnp, false);
    quiet.set_bool(lt::settings_pack::enable_natpmp, false);
    holder_->session->apply_settings(quiet);
    // Events of this session mean nothing to the next one.
    std::vector<lt::alert*> alerts;
    holder_->session->pop_alerts(&alerts);
    holder_->session = nullptr;
  }
  holder_.reset();
  state_.Exchange(STATE_IDLE);
}

// Returns a new id, the existing id if the session's content is already known here, or kNoTorrent
// when a check or the library refuses. The name and path checks all come before add_torrent, so a
// torrent they refuse never reaches the session.
std::int32_t Torrents::AddTorrent(const TorrentAddParams& params) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning() || params.torrentFile.empty()) return kNoTorrent;
  lt::session& session = *holder_->session;

  lt::error_code error;
  // With an error_code the constructor reports an unreadable or malformed file there instead of
  // throwing.
  auto info = std::make_shared<lt::torrent_info>(params.torrentFile.ToUtf8(), error);
  if (error) return kNoTorrent;
  for (const std::string& url : MultiplyWebSeedUrls(params.webSeeds, params.connectionsPerSeed))
    info->add_url_seed(url);
  if (session.is_paused()) session.resume();

  const int files = info->num_files();
  // File 0 is used below without a further test, so a torrent without files must end here. One
  // with several files gets only a warning, and just its first file takes the target's name.
  if (files == 0) {
    utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent %s contains no files.", params.torrentFile));
    return kNoTorrent;
  }
  if (files != 1) {
    utils::WriteLog(utils::LOG_WARNING,
                    String::Format(L"Torrent %s contains %d files instead of 1.", params.torrentFile, files));
  }

  const std::string name =
      params.name.empty() ? std::string(info->files().file_name(lt::file_index_t(0))) : params.name.ToUtf8();
  // The list is changed in a copy, since files() gives it out read-only. remap_files changes where
  // the pieces are stored but not the info hash, so peers still recognise the torrent.
  lt::file_storage renamed = info->files();
  renamed.set_name(name);
  info->remap_files(renamed);

  // The torrent names its files; nothing it names may land outside the
  // target's folder.
  TorrentTarget target;
  if (!ResolveTorrentTarget(params.targetFile, target)) return kNoTorrent;
  // Must follow remap_files, which replaces the whole file list and would undo an earlier rename.
  info->rename_file(lt::file_index_t(0), target.fileName);
  // With params.name empty the name comes from the torrent itself, and in a torrent of several
  // files it becomes the top folder of their paths. It therefore has to be a plain name.
  if (!utils::IsPlainFileName(String(name.c_str()))) {
    utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent %s has an unusable name.", params.torrentFile));
    return kNoTorrent;
  }
  std::vector<std::string> paths;
  // Reads the list as it stands after the renames, so the paths checked are those handed to the
  // library. A link is refused whatever its path, as writing through it could lead out of the
  // folder.
  for (const lt::file_index_t file : info->files().file_range()) {
    if (info->files().file_flags(file) & lt::file_storage::flag_symlink) {
      utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent %s contains a link.", params.torrentFile));
      return kNoTorrent;
    }
    paths.push_back(info->files().file_path(file));
  }
  if (!AreTorrentFilesSafe(target.saveFolder, paths)) return kNoTorrent;

  lt::add_torrent_params add;
  add.ti = info;
  add.save_path = target.saveFolder;
  add.storage_mode = lt::storage_mode_sparse;
  // Added paused and resumed at the end. With auto_managed the library's queue may start the
  // torrent by itself, which is why the flags are looked at before the resume.
  add.flags |= lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
  // Without duplicate_is_error, content the session already has gives back the existing handle, on
  // which the search by IdOf below relies. Without seed_mode, the library does not take the data
  // on disk to be complete.
  add.flags &= ~(lt::torrent_flags::seed_mode | lt::torrent_flags::duplicate_is_error);
  // In place before the first connection: web seeds connect at once.
  add.extensions.push_back(&CreateFixWebUrlsPlugin);
  add.extensions.push_back(&stats::CreateTorrentPlugin);
  const lt::torrent_handle handle = session.add_torrent(std::move(add), error);
  if (error || !handle.is_valid()) return kNoTorrent;

  if (!OnHandle([&] {
        // To the library -1 lifts the limits on counts and 0 those on rates, so an upload limit of
        // 0 means unlimited, not that uploading is off.
        handle.set_max_connections(-1);
        handle.set_max_uploads(-1);
        handle.set_upload_limit(0);
        handle.set_download_limit(0);
      }))
    return kNoTorrent;

  // The same content added again is the same torrent.
  if (const std::int32_t known = holder_->IdOf(handle); known != kNoTorrent) return known;

  TorrentEntry entry;
  entry.id = nextId_;
  // After the id 2147483647 comes 1, so the counter neither overflows nor turns zero or negative.
  nextId_ = nextId_ == INT32_MAX ? 1 : nextId_ + 1;
  entry.handle = handle;
  entry.timeAdded = utils::GetTickSeconds();
  // A throw here is ignored: the entry is still stored and its id returned, and the torrent's
  // later state shows in GetStatus.
  OnHandle([&] {
    if (handle.flags() & lt::torrent_flags::paused) handle.resume();
  });
  const std::int32_t id = entry.id;
  holder_->torrents.emplace(id, std::move(entry));
  return id;
}

void Torrents::RemoveTorrent(std::int32_t id, bool deleteFiles) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return;
  pvt_RemoveEntry(id, deleteFiles);
}

// Needs the lock held and the holder present, which RemoveTorrent and Shutdown see to. The entry
// is erased before the library is called, so alerts caused by the removal find no id. An unknown
// id is ignored.
void Torrents::pvt_RemoveEntry(std::int32_t id, bool deleteFiles) {
  TorrentEntry* entry = holder_->Find(id);
  if (!entry) return;
  // A copy, because the erase below destroys the entry that holds the original.
  const lt::torrent_handle handle = entry->handle;
  holder_->torrents.erase(id);
  // A finished event still waiting for its flush goes with the torrent and is not handed out.
  holder_->finishing.erase(id);
  // Pausing and removing are guarded apart, so that a pause that throws does not keep the removal
  // from being tried.
  OnHandle([&] { handle.pause(); });
  OnHandle([&] {
    holder_->session->remove_torrent(handle, deleteFiles ? lt::session_handle::delete_files : lt::remove_flags_t{});
  });
}

// Asks for both an entry and a live handle, since the library may have dropped a torrent whose
// entry is still here.
bool Torrents::IsValid(std::int32_t id) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  return entry && entry->handle.is_valid();
}

// Fills hash only on success; on false the caller's array keeps what it had.
bool Torrents::GetInfoHash(std::int32_t id, std::array<std::uint8_t, 20>& hash) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry || !entry->handle.is_valid()) return false;
  return OnHandle([&] {
    const lt::sha1_hash v1 = entry->handle.info_hashes().v1;
    std::copy(v1.begin(), v1.end(), hash.begin());
  });
}

// True means that the id is known, not that the library answered. If the handle throws, status is
// reset to its defaults and the result is still true, so the getters built on this pass on values
// of an empty status.
bool Torrents::GetStatus(std::int32_t id, TorrentStatus& status) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry) return false;
  if (!OnHandle([&] { status = ToStatus(entry->handle.status()); })) status = TorrentStatus();
  return true;
}

// Takes no lock of its own, as GetStatus does so and works on a local copy. bytes is untouched on
// false.
bool Torrents::GetPayloadDownloaded(std::int32_t id, std::uint64_t& bytes) {
  TorrentStatus status;
  if (!GetStatus(id, status)) return false;
  bytes = static_cast<std::uint64_t>(status.totalPayloadDownload);
  return true;
}

// Holds the lock across the search and GetStatus, so the age and the value belong to the same
// entry. GetStatus locks again on this thread, hence the lock has to be reentrant.
bool Torrents::GetAgeAndStatusValue(std::int32_t id, std::int64_t& seconds, std::uint32_t& value) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry) return false;
  TorrentStatus status;
  GetStatus(id, status);
  seconds = static_cast<std::int64_t>(utils::GetTickSeconds() - entry->timeAdded);
  // Keeps the low 32 bits of the byte count: 5 GiB done, 5368709120, comes out as 1073741824.
  value = static_cast<std::uint32_t>(status.totalWantedDone);
  return true;
}

bool Torrents::GetProgress(std::int32_t id, float& progress) {
  TorrentStatus status;
  if (!GetStatus(id, status)) return false;
  progress = ProgressOf(status);
  return true;
}

bool Torrents::GetName(std::int32_t id, String& name) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry || !entry->handle.is_valid()) return false;
  // The name is filled in only when query_name asks for it; naming just this flag spares the
  // library the costlier fields.
  return OnHandle([&] { name = String(entry->handle.status(lt::torrent_handle::query_name).name.c_str()); });
}

// Renames file 0 within the save folder: folders in path are cut off, so "/x/a.pkg" asks for
// "a.pkg". The library renames in the background and reports the outcome as an alert, so a return
// from here does not mean it is done.
void Torrents::RenameFile(std::int32_t id, const wchar_t* path) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning() || !path) return;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry) return;
  const std::string name = LastComponent(path);
  if (!utils::IsPlainFileName(String(name.c_str()))) {
    utils::WriteLog(utils::LOG_ERROR, String::Format(L"Torrent file cannot be renamed to %s", path));
    return;
  }
  OnHandle([&] { entry->handle.rename_file(lt::file_index_t(0), name); });
}

namespace {

// The entry for the web seed calls, which need only the holder; logs why
// there is none.
TorrentEntry* FindForWebSeeds(TorrentSession* holder, std::int32_t id) {
  if (!holder) {
    utils::WriteLog(utils::LOG_ERROR, L"Torrent session not initialized");
    return nullptr;
  }
  TorrentEntry* entry = holder->Find(id);
  if (!entry) utils::WriteLog(utils::LOG_ERROR, String::Format(L"Torrent with handle %d not found", id));
  return entry;
}

}  // namespace

void Torrents::AddWebSeeds(std::int32_t id, const std::vector<String>& urls) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  const TorrentEntry* entry = FindForWebSeeds(holder_.get(), id);
  if (!entry) return;
  // Each address is added in a guarded call of its own, so one that throws does not stop those
  // after it.
  for (const String& url : urls) OnHandle([&] { entry->handle.add_url_seed(url.ToUtf8()); });
}

// The result tells whether the id is known. If the handle throws, the set is empty and the answer
// still true. The caller's set is cleared first, on failure too.
bool Torrents::GetWebSeeds(std::int32_t id, std::set<String>& urls) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  urls.clear();
  const TorrentEntry* entry = FindForWebSeeds(holder_.get(), id);
  if (!entry) return false;
  std::set<std::string> seeds;
  OnHandle([&] { seeds = entry->handle.url_seeds(); });
  for (const std::string& seed : seeds) urls.insert(String(seed.c_str()));
  return true;
}

void Torrents::RemoveWebSeed(std::int32_t id, const String& url) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  const TorrentEntry* entry = FindForWebSeeds(holder_.get(), id);
  if (!entry) return;
  OnHandle([&] { entry->handle.remove_url_seed(url.ToUtf8()); });
}

// Sorts the waiting alerts: session figures go into the counters, a finished torrent is held back
// until its flush is reported, and the rest become events in the order they came. Both PopAlerts
// and GetSessionStatus call this with the lock held, so events met while waiting for figures are
// kept for the next PopAlerts.
void Torrents::pvt_TakeLibraryEvents() {
  std::vector<lt::alert*> alerts;
  holder_->session->pop_alerts(&alerts);
  // The alerts stay the session's; only copies leave this loop.
  for (const lt::alert* alert : alerts) {
    if (const auto* figures = lt::alert_cast<lt::session_stats_alert>(alert)) {
      library_->TakeCounters(*figures);
      continue;
    }
    std::int32_t id = kNoTorrent;
    // alert_cast matches one exact type, while torrent_alert is the base of many, hence
    // dynamic_cast. Alerts without a torrent, or about one no longer in the map, keep kNoTorrent.
    if (const auto* torrent = dynamic_cast<const lt::torrent_alert*>(alert)) id = holder_->IdOf(torrent->handle);
    // "Finished" means every piece passed its hash check, not that it is in
    // the file yet: whoever reads the file next must find all of it there.
    if (const auto* finished = lt::alert_cast<lt::torrent_finished_alert>(alert); finished && id != kNoTorrent) {
      // The flush may be reported only in a later batch, so the event waits in the holder, not in
      // this call. A second finish before that replaces the first, and one event results.
      holder_->finishing[id] = detail::ToTorrentEvent(*alert, id);
      OnHandle([&] { finished->handle.flush_cache(); });
      continue;
    }
    if (lt::alert_cast<lt::cache_flushed_alert>(alert)) {
      // Flush reports of torrents with no finish waiting are dropped. kNoTorrent is never a key in
      // this map, so a report without a known torrent finds nothing.
      const auto waiting = holder_->finishing.find(id);
      if (waiting != holder_->finishing.end()) {
        holder_->events.push_back(std::move(waiting->second));
        holder_->finishing.erase(waiting);
      }
      continue;
    }
    holder_->events.push_back(detail::ToTorrentEvent(*alert, id));
  }
}

// Turns a torrent that receives nothing for too long into an error event of our own, queued like
// the library's. Each entry's StallWatch is given the time, the payload total and whether data is
// due, and its answer decides. Repeated calls within one tick second return at once.
void Torrents::pvt_WatchStalls() {
  const std::uint64_t now = utils::GetTickSeconds();
  if (now == holder_->lastStallCheck) return;
  holder_->lastStallCheck = now;
  for (auto& [id, entry] : holder_->torrents) {
    lt::torrent_status status;
    // The empty flags ask for the cheap fields only; the name is fetched further down, once there
    // is a stall to report. A torrent that is gone is skipped.
    if (!OnHandle([&] { status = entry.handle.status(lt::status_flags_t{}); })) continue;
    // Paused, checking and finished torrents count as inactive, as no data is due to them.
    const bool active = !(status.flags & lt::torrent_flags::paused) &&
                        (status.state == lt::torrent_status::downloading ||
                         status.state == lt::torrent_status::downloading_metadata);
    if (!entry.stall.Update(now, status.total_payload_download, active, stallTimeoutSeconds_)) continue;
    // If this throws, the name stays empty and the event still goes out, with named set to false.
    OnHandle([&] { status.name = entry.handle.status(lt::torrent_handle::query_name).name; });
    TorrentEvent event;
    event.type = TorrentEventType::FileError;
    event.torrentId = id;
    event.torrentName = String(status.name.c_str());
    event.named = !event.torrentName.empty();
    event.what = L"torrent_stalled";
    event.message =
        String::Format(L"%S: no data received for %u seconds", status.name, stallTimeoutSeconds_);
    event.category = TORRENT_EVENT_ERROR | TORRENT_EVENT_STATUS;
    event.error = boost::system::error_code(kStallErrorCode, boost::system::system_category());
    holder_->events.push_back(std::move(event));
  }
}

// Library alerts are taken before the stall check, so in one call their events come ahead of new
// stall events. The swap empties the queue under the lock, so each event is handed out once.
// Without a run the result is empty.
std::deque<TorrentEvent> Torrents::PopAlerts() {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return {};
  pvt_TakeLibraryEvents();
  pvt_WatchStalls();
  std::deque<TorrentEvent> events;
  events.swap(holder_->events);
  return events;
}

// Joins two sources: byte totals and the peer count from the counters, which the library delivers
// by alert, and rates summed over its torrents. The totals can therefore be slightly older than
// the rates.
bool Torrents::GetSessionStatus(SessionStatus& status) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  lt::session& session = *holder_->session;
  LibrarySession::Counters& counters = library_->counters;
  const auto now = std::chrono::steady_clock::now();
  // Figures taken 100 ms ago are given out again; at 250 ms, or when there are none yet, new ones
  // are requested.
  if (counters.sequence == 0 || now - counters.taken >= kSessionStatusMaxAge) {
    const std::uint64_t before = counters.sequence;
    session.post_session_stats();
    const auto deadline = now + kSessionStatusWait;
    while (counters.sequence == before && std::chrono::steady_clock::now() < deadline) {
      // Wakes for any alert, not just the figures, so the loop tests the sequence after each
      // batch. The queue must be drained in every round, or the next wait would return at once.
      session.wait_for_alert(std::chrono::duration_cast<lt::time_duration>(deadline - std::chrono::steady_clock::now()));
      pvt_TakeLibraryEvents();
    }
  }
  // Also reached when the wait ran out; the totals are then those of the last alert, or zeros if
  // none ever came.
  status = SessionStatus();
  status.totalDownload = counters.recvBytes;
  status.totalUpload = counters.sentBytes;
  status.totalPayloadDownload = counters.recvPayloadBytes;
  status.totalPayloadUpload = counters.sentPayloadBytes;
  status.numPeers = static_cast<std::int32_t>(counters.peersConnected);
  // The rates are not among the counters, and the library fills them in without being asked by a
  // flag.
  const std::vector<lt::torrent_status> torrents =
      session.get_torrent_status([](const lt::torrent_status&) { return true; }, lt::status_flags_t{});
  for (const lt::torrent_status& torrent : torrents) {
    status.downloadRate += torrent.download_rate;
    status.uploadRate += torrent.upload_rate;
    status.payloadDownloadRate += torrent.download_payload_rate;
    status.payloadUploadRate += torrent.upload_payload_rate;
  }
  return true;
}

// False when no run holds a session. The pack carries this one setting, so the others keep their
// values; 0 means unlimited to the library.
bool Torrents::SetDownloadRateLimit(int bytesPerSecond) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!holder_ || !holder_->session) return false;
  lt::settings_pack pack;
  pack.set_int(lt::settings_pack::download_rate_limit, bytesPerSecond);
  holder_->session->apply_settings(pack);
  return true;
}

// Counts from the last Init, unlike the byte totals, which go back to the making of the library
// session. It is 0 between runs.
std::uint64_t Torrents::GetSessionUptime() {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  return holder_ ? utils::GetTickSeconds() - holder_->startTime : 0;
}

// Copies the session, its torrents and their peers into a snapshot and leaves the wording to
// SessionInfoText, which is given null when nothing runs. Like GetSessionStatus, which it calls,
// it can wait up to two seconds for figures.
String Torrents::GetInfoText() {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning() || !holder_->session) return SessionInfoText(nullptr);
  lt::session& session = *holder_->session;
  SessionSnapshot snapshot;
  snapshot.paused = session.is_paused();
  snapshot.port = session.listen_port();
  GetSessionStatus(snapshot.status);
  // Goes through the library's torrents, not our map. One that vanishes while it is read is left
  // out whole, since it is added only after all its calls succeeded.
  for (const lt::torrent_handle& handle : session.get_torrents()) {
    if (!handle.is_valid()) continue;
    TorrentSnapshot torrent;
    const bool read = OnHandle([&] {
      const lt::torrent_status status = handle.status();
      torrent.name = status.name;
      torrent.state = static_cast<std::int32_t>(status.state);
      torrent.downloadRate = status.download_rate;
      torrent.totalDownload = status.total_download;
      std::vector<lt::peer_info> peers;
      handle.get_peer_info(peers);
      for (const lt::peer_info& peer : peers) torrent.peers.push_back(ToPeerSnapshot(peer));
    });
    if (read) snapshot.torrents.push_back(std::move(torrent));
  }
  return SessionInfoText(&snapshot);
}

void Torrents::FlushPeerStatistics(stats::PeerStatisticsReport& report) {
  // The lock is held only while the uptime is read; the report is made after it is released.
  stats::ReportPeerStatistics(report, GetSessionUptime());
}

void Torrents::SetNetworkProfile(const NetworkProfile& profile) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  // Used by the next Init that starts a run; a session already running does not change.
  profile_ = profile;
}

int Torrents::GetListenPort() {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  // The port the library is listening on now, rather than the one passed to Init; 0 without a run.
  return pvt_IsRunning() ? holder_->session->listen_port() : 0;
}

bool Torrents::ConnectPeer(std::int32_t id, const std::string& address, int port) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  if (!pvt_IsRunning()) return false;
  const TorrentEntry* entry = holder_->Find(id);
  if (!entry) return false;
  lt::error_code error;
  // Accepts a numeric address only, as no host name is looked up. True at the end means the
  // library took the request, not that the peer answered.
  const lt::address ip = lt::make_address(address, error);
  if (error) return false;
  return OnHandle([&] {
    entry->handle.connect_peer(lt::tcp::endpoint(ip, static_cast<unsigned short>(port)), lt::peer_source_flags_t{},
                               lt::pex_flags_t{});
  });
}

void Torrents::SetStallTimeout(std::uint32_t seconds) {
  std::lock_guard<utils::CriticalSection> lock(lock_);
  // Applies to torrents already added as well, because the value is passed to their StallWatch at
  // each check.
  stallTimeoutSeconds_ = seconds;
}

}  // namespace zm::ptp
