#include "Engines/Torrent/detail/AlertEvents.h"

#include <libtorrent/alert_types.hpp>
#include <sys/statvfs.h>

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::ptp::detail {
namespace {

String FromUtf8(const char* text) { return String(text ? text : ""); }

// ERROR_DISK_FULL.
constexpr int kDiskFull = 112;

// A write through a memory map that hits a full volume raises a bus error,
// which the disk thread reports as an exception of its job.
bool IsWrite(lt::operation_t operation) {
  return operation == lt::operation_t::exception || operation == lt::operation_t::file_write ||
         operation == lt::operation_t::file_fallocate || operation == lt::operation_t::file_mmap || operation == lt::operation_t::file_truncate ||
         operation == lt::operation_t::partfile_write;
}

// No byte left for us on the volume that holds the file. Errors of the disk
// thread's jobs name no file, others name it relative to the torrent's
// folder.
bool IsVolumeFull(const lt::file_error_alert& alert) {
  std::string file = alert.filename() ? alert.filename() : "";
  if (file.empty() || file.front() != '/') {
    try {
      file = alert.handle.status(lt::torrent_handle::query_save_path).save_path + "/" + file;
    } catch (const std::exception&) {
      return false;  // the torrent is gone
    }
  }
  const std::string folder = file.substr(0, file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  struct statvfs volume {};
  return !folder.empty() && ::statvfs(folder.c_str(), &volume) == 0 && volume.f_bavail == 0;
}

// Writes through a memory map into a volume that filled up do not always
// fail with "no space"; a write that failed on a full volume failed for that.
boost::system::error_code WriteFailure(const lt::file_error_alert& alert) {
  const boost::system::error_code error = ToSystemVocabulary(alert.error);
  const boost::system::error_code diskFull(kDiskFull, boost::system::system_category());
  if (error != diskFull && IsWrite(alert.op) && IsVolumeFull(alert)) return diskFull;
  return error;
}

}  // namespace

boost::system::error_code ToSystemVocabulary(const lt::error_code& error) {
  if (!error) return {};
  if (error.category() == boost::system::system_category() || error.category() == boost::system::generic_category())
    return {static_cast<int>(platform::Win32FromErrno(error.value())), boost::system::system_category()};
  return error;
}

TorrentEvent ToTorrentEvent(const lt::alert& alert, std::int32_t torrentId) {
  TorrentEvent event;
  event.torrentId = torrentId;
  event.what = FromUtf8(alert.what());
  event.message = String(alert.message().c_str());
  event.category = static_cast<std::uint32_t>(alert.category());

  if (const auto* torrent = dynamic_cast<const lt::torrent_alert*>(&alert)) {
    event.torrentName = FromUtf8(torrent->torrent_name());
    event.named = torrent->handle.is_valid() && !event.torrentName.empty();
  }

  if (lt::alert_cast<lt::torrent_finished_alert>(&alert)) {
    event.type = TorrentEventType::TorrentFinished;
  } else if (const auto* renamed = lt::alert_cast<lt::file_renamed_alert>(&alert)) {
    event.type = TorrentEventType::FileRenamed;
    event.newName = FromUtf8(renamed->new_name());
  } else if (const auto* renameFailed = lt::alert_cast<lt::file_rename_failed_alert>(&alert)) {
    event.type = TorrentEventType::FileRenameFailed;
    event.error = ToSystemVocabulary(renameFailed->error);
  } else if (const auto* changed = lt::alert_cast<lt::state_changed_alert>(&alert)) {
    event.type = TorrentEventType::StateChanged;
    event.state = static_cast<std::int32_t>(changed->state);
    event.previousState = static_cast<std::int32_t>(changed->prev_state);
  } else if (const auto* fileError = lt::alert_cast<lt::file_error_alert>(&alert)) {
    event.type = TorrentEventType::FileError;
    event.error = WriteFailure(*fileError);
  } else if (const auto* listenFailed = lt::alert_cast<lt::listen_failed_alert>(&alert)) {
    event.type = TorrentEventType::ListenFailed;
    event.port = listenFailed->port;
    event.error = ToSystemVocabulary(listenFailed->error);
  } else if (const auto* urlSeed = lt::alert_cast<lt::url_seed_alert>(&alert)) {
    event.type = TorrentEventType::UrlSeed;
    event.url = FromUtf8(urlSeed->server_url());
    event.error = ToSystemVocabulary(urlSeed->error);
  }
  return event;
}

}  // namespace zm::ptp::detail
