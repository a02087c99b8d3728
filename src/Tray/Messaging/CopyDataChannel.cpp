/*
 * Carries small messages between endpoints of one user, each known by a random 32-bit id and
 * reachable at a Unix socket named after it. SendCopyData calls a target in its own process
 * directly; otherwise it connects, sends a header and the bytes, and waits for an eight-byte
 * answer. On the other side ServePending accepts the waiting connections and pvt_Serve runs the
 * handler and replies. The registry of open endpoints, guarded by its lock, tells local ids from
 * foreign ones. An endpoint has to be opened before it can send, and a sender gets its answer only
 * when the receiver calls ServePending.
 */
#include "Tray/Messaging/CopyDataChannel.h"

#include <dirent.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Platform/Time/Clock.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/RuntimeFolder.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::ipc {
namespace {

using platform::FileDescriptor;
using platform::SystemError;

// PutWord writes the low byte first, so the bytes travel as 5A 4D 43 44, which reads "ZMCD".
constexpr std::uint32_t kRequestMagic = 0x44434D5A;  // "ZMCD"
// Four words: the magic at 0, the sender's id at 4, dwData at 8 and the number of payload bytes at
// 12.
constexpr std::size_t kHeaderBytes = 16;

// Holds plain pointers and owns no endpoint: Open enters an endpoint here and Close takes it out.
// The lock covers the map and the test folder.
struct Registry {
  std::mutex lock;
  std::map<std::uint32_t, const CopyDataEndpoint*> endpoints;
  std::string testFolder;
};

// Never destroyed: endpoints may close while the process exits.
Registry& Endpoints() {
  static Registry* registry = new Registry;
  return *registry;
}

const CopyDataEndpoint* FindLocal(std::uint32_t id) {
  Registry& registry = Endpoints();
  std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.endpoints.find(id);
  return found == registry.endpoints.end() ? nullptr : found->second;
}

bool SocketAddress(std::uint32_t id, sockaddr_un& address, std::string& path, SystemError* error) {
  std::string folder;
  if (!CopyDataFolder(folder, error)) return false;
  char name[16];
  std::snprintf(name, sizeof name, "/%08x.sock", id);
  // Id 0x1a2b gives "/00001a2b.sock": 14 characters and the terminator, which fit the 16 of name.
  path = folder + name;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path as long as sun_path would leave no room for the terminator copied below.
  if (path.size() >= sizeof address.sun_path) return platform::Fail(error, SystemError::FromErrno(ENAMETOOLONG));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::uint64_t Now() { return platform::GetClock().BootTimeMs(); }

// Waits for the descriptor until the deadline; false on time-out or failure.
bool WaitFor(int fd, short events, std::uint64_t deadline, SystemError* error) {
  for (;;) {
    const std::uint64_t now = Now();
    if (now >= deadline) return platform::Fail(error, SystemError::FromCode(win32::ERROR_TIMEOUT));
    pollfd ready{fd, events, 0};
    // Sleeps at most a second at a time, then looks at the deadline again; this also keeps the
    // value within poll's int.
    const int result = ::poll(&ready, 1, static_cast<int>(std::min<std::uint64_t>(deadline - now, 1000)));
    // Errors and hang-ups count as ready too; the send or recv that follows reports them.
    if (result > 0) return true;
    if (result < 0 && errno != EINTR) return platform::Fail(error, SystemError::FromErrno(errno));
  }
}

bool SendAll(int fd, const std::uint8_t* bytes, std::size_t length, std::uint64_t deadline, SystemError* error) {
  while (length > 0) {
    // Tries first and waits only when the socket is full, so the deadline matters only then.
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal that could end the process.
    const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes += sent;
      length -= static_cast<std::size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline, error)) return false;
    } else {
      return platform::Fail(error, SystemError::FromErrno(sent < 0 ? errno : EPIPE));
    }
  }
  return true;
}

bool ReceiveAll(int fd, std::uint8_t* bytes, std::size_t length, std::uint64_t deadline, SystemError* error) {
  while (length > 0) {
    const ssize_t got = ::recv(fd, bytes, length, MSG_DONTWAIT);
    if (got > 0) {
      bytes += got;
      length -= static_cast<std::size_t>(got);
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLIN, deadline, error)) return false;
    } else {
      // The other side closed: what it meant to say never came.
      return platform::Fail(error, SystemError::FromCode(win32::ERROR_BROKEN_PIPE));
    }
  }
  return true;
}

void PutWord(std::uint8_t* at, std::uint32_t value) {
  // Low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetWord(const std::uint8_t* at) {
  // The top byte is widened to unsigned before the shift, since 0x80 and above would not fit a
  // signed int there.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Asks the kernel who is at the other end and compares with our effective user. The peer is handed
// back so that a refusal can be logged.
bool SameUser(int fd, ucred& peer) {
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// A nonblocking connection to the id's socket; false when nothing listens.
bool Connect(std::uint32_t id, FileDescriptor& socket, std::uint64_t deadline, SystemError* error) {
  sockaddr_un address;
  std::string path;
  if (!SocketAddress(id, address, path, error)) return false;
  socket.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return platform::Fail(error, SystemError::FromErrno(errno));
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    // A full backlog: the receiver is busy, try until the time runs out.
    if (errno != EAGAIN && errno != EINTR) return platform::Fail(error, SystemError::FromErrno(errno));
    // Checked after an attempt, so a deadline of Now() still allows one try; a full backlog then
    // ends as ERROR_TIMEOUT.
    if (Now() >= deadline) return platform::Fail(error, SystemError::FromCode(win32::ERROR_TIMEOUT));
    platform::SleepMs(5);
  }
}

// Sockets of endpoints whose process died without closing them.
void RemoveDeadSockets(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    std::uint32_t id = 0;
    char tail[8] = {0};
    // Both parts must match: "00001a2b.sock" gives the id and "sock". Reading up to five letters
    // lets "socks" fail the comparison, and ids open in this process are left alone.
    if (std::sscanf(entry->d_name, "%8x.%5s", &id, tail) != 2 || std::strcmp(tail, "sock") != 0 || FindLocal(id)) {
      continue;
    }
    FileDescriptor probe;
    SystemError refused;
    // One attempt without waiting. A connection or a time-out from a full backlog means somebody
    // listens, so the file stays. A live endpoint sees the probe as a connection closed without a
    // header and does not count it.
    if (!Connect(id, probe, Now(), &refused) && refused.code != win32::ERROR_TIMEOUT) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

bool CopyDataFolder(std::string& folder, SystemError* error) {
  {
    // The lock is held only for this look at the test folder and released before the file system
    // work below.
    Registry& registry = Endpoints();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (!registry.testFolder.empty()) {
      folder = registry.testFolder;
      return true;
    }
  }
  std::string runtime;
  if (!platform::GetRuntimeFolder(runtime, error)) return false;
  if (!platform::EnsurePrivateFolder(runtime + "/copydata", error)) return false;
  folder = runtime + "/copydata";
  return true;
}

void SetCopyDataFolderForTesting(const std::string& folder) {
  Registry& registry = Endpoints();
  std::lock_guard<std::mutex> guard(registry.lock);
  // An empty folder brings back the normal one. Endpoints already open keep their own path_, so
  // Close still removes the right file.
  registry.testFolder = folder;
}

// Draws random ids until one can be bound, at most 16 times. The endpoint's members are set only
// after listen succeeded, so a failed Open leaves it closed, including one that was open before.
bool CopyDataEndpoint::Open(CopyDataHandler handler, SystemError* error) {
  Close();
  std::string folder;
  if (!CopyDataFolder(folder, error)) return false;
  RemoveDeadSockets(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint32_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != sizeof id) return platform::Fail(error, SystemError::FromErrno(errno));
    // 0 stands for no endpoint: Close sets it and IsCopyDataWindow answers false for it.
    if (id == 0 || FindLocal(id)) continue;
    sockaddr_un address;
    std::string path;
    if (!SocketAddress(id, address, path, error)) return false;
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) return platform::Fail(error, SystemError::FromErrno(errno));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // A taken name just costs this attempt; another error would not go away with a new id.
      if (errno != EADDRINUSE) return platform::Fail(error, SystemError::FromErrno(errno));
      continue;
    }
    if (::listen(listener.get(), 16) != 0) {
      // Kept before unlink, which may overwrite errno.
      const SystemError failed = SystemError::FromErrno(errno);
      ::unlink(path.c_str());
      return platform::Fail(error, failed);
    }
    handler_ = std::move(handler);
    id_ = id;
    path_ = path;
    listener_ = std::move(listener);
    Registry& registry = Endpoints();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Entered last, when the handler is in place, because local senders can find the endpoint from
    // here on.
    registry.endpoints[id_] = this;
    return true;
  }
  return platform::Fail(error, SystemError::FromCode(win32::ERROR_ALREADY_EXISTS));
}

// Leaves the registry first, then removes the socket's name, then closes the listener, so that new
// senders stop finding it before it goes. Without a listener it does nothing, so it can be
// repeated.
void CopyDataEndpoint::Close() {
  if (!listener_.valid()) return;
  {
    Registry& registry = Endpoints();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.endpoints.erase(id_);
  }
  ::unlink(path_.c_str());
  listener_.Reset();
  id_ = 0;
  path_.clear();
}

// Takes connections until none is waiting; the listener does not block. The listener is tested on
// each round because a handler may close the endpoint. The result counts the messages whose
// handler ran.
int CopyDataEndpoint::ServePending() {
  int handled = 0;
  while (listener_.valid()) {
    const int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    FileDescriptor owned(connection);
    if (pvt_Serve(connection)) ++handled;
  }
  return handled;
}

bool CopyDataEndpoint::pvt_Serve(int connection) {
  ucred peer{};
  if (!SameUser(connection, peer)) {
    utils::WriteLog(utils::LOG_WARNING, String::Format(L"Refused a message from process %d of user %u", peer.pid,
                                                       static_cast<unsigned>(peer.uid)));
    return false;
  }
  // One deadline for header and payload together, so a slow sender cannot stretch the wait by
  // sending in pieces.
  const std::uint64_t deadline = Now() + kCopyDataReadTimeoutMs;
  std::uint8_t header[kHeaderBytes];
  if (!ReceiveAll(connection, header, sizeof header, deadline, nullptr)) return false;
  const std::uint32_t size = GetWord(header + 12);
  // The size is checked before the buffer is made, so a header cannot ask for more than
  // kMaxCopyDataBytes.
  if (GetWord(header) != kRequestMagic || size > kMaxCopyDataBytes) return false;
  CopyData data;
  data.dwData = GetWord(header + 8);
  data.bytes.resize(size);
  if (size > 0 && !ReceiveAll(connection, data.bytes.data(), size, deadline, nullptr)) return false;
  const std::intptr_t answer = handler_(GetWord(header + 4), data);
  std::uint8_t reply[8];
  // Widened with its sign, so -2 travels as the words FFFFFFFE and FFFFFFFF and reads as -2 again
  // at the sender.
  const auto value = static_cast<std::uint64_t>(static_cast<std::int64_t>(answer));
  PutWord(reply, static_cast<std::uint32_t>(value));
  PutWord(reply + 4, static_cast<std::uint32_t>(value >> 32));
  // Gets its own deadline, as the handler may have used up the first. A failed reply is ignored:
  // the message was handled and counts.
  SendAll(connection, reply, sizeof reply, Now() + kCopyDataReadTimeoutMs, nullptr);
  return true;
}

bool IsCopyDataWindow(std::uint32_t window) {
  if (window == 0) return false;
  if (FindLocal(window)) return true;
  FileDescriptor socket;
  return Connect(window, socket, Now(), nullptr);
}

bool SendCopyData(std::uint32_t target, std::uint32_t sender, const CopyData& data, std::intptr_t& result,
                  std::uint32_t timeoutMs, SystemError* error) {
  if (!FindLocal(sender) || data.bytes.size() > kMaxCopyDataBytes) {
    return platform::Fail(error, SystemError::FromCode(win32::ERROR_INVALID_PARAMETER));
  }
  // Within the process the handler's answer comes straight back, without a socket; timeoutMs plays
  // no part then.
  if (const CopyDataEndpoint* local = FindLocal(target)) {
    result = local->Deliver(sender, data);
    return true;
  }
  // Covers connecting, sending and waiting for the reply, and so also the time the receiver's
  // handler takes.
  const std::uint64_t deadline = Now() + timeoutMs;
  FileDescriptor socket;
  SystemError failed;
  if (!Connect(target, socket, deadline, &failed)) {
    // No socket, or nobody listening on it: the target is no window.
    const bool noWindow = failed.code == win32::ERROR_FILE_NOT_FOUND || failed.code == win32::ERROR_CONNECTION_REFUSED;
    return platform::Fail(error, noWindow ? SystemError::FromCode(win32::ERROR_INVALID_HANDLE) : failed);
  }
  ucred peer{};
  // Tested before the first byte is sent, so another user's process listening there receives
  // nothing.
  if (!SameUser(socket.get(), peer)) return platform::Fail(error, SystemError::FromCode(win32::ERROR_ACCESS_DENIED));
  std::uint8_t header[kHeaderBytes];
  PutWord(header, kRequestMagic);
  PutWord(header + 4, sender);
  PutWord(header + 8, data.dwData);
  PutWord(header + 12, static_cast<std::uint32_t>(data.bytes.size()));
  if (!SendAll(socket.get(), header, sizeof header, deadline, error) ||
      !SendAll(socket.get(), data.bytes.data(), data.bytes.size(), deadline, error)) {
    return false;
  }
  std::uint8_t reply[8];
  if (!ReceiveAll(socket.get(), reply, sizeof reply, deadline, error)) return false;
  // The high word is widened before the shift, which would otherwise exceed its 32 bits.
  result = static_cast<std::intptr_t>(static_cast<std::int64_t>(GetWord(reply) |
                                                                 (static_cast<std::uint64_t>(GetWord(reply + 4)) << 32)));
  return true;
}

}  // namespace zm::ipc
