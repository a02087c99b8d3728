#pragma once
// What stands for WM_COPYDATA between the tray windows of this user: each
// receiving window has an endpoint, a Unix-domain socket named by a 32-bit
// id in a private folder of the user. The id is what the host record calls
// the host's window. A send is one connection: the sender's window id, the
// data word and the bytes go over, the receiver's handler runs on the
// receiver's thread and its answer comes back.
//
// Both sides check that the other runs as the same user (SO_PEERCRED); every
// send and every read of a request has a time-out, so neither side can be
// held forever by the other. A window sending to a window of its own process
// calls the handler directly, as the system does for a window of the same
// thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Errors/SystemError.h"

namespace zm::ipc {

struct CopyData {
  std::uint32_t dwData = 0;
  std::vector<std::uint8_t> bytes;
};

// Runs on the thread that serves the endpoint; its answer goes to the sender.
using CopyDataHandler = std::function<std::intptr_t(std::uint32_t senderWindow, const CopyData& data)>;

constexpr std::uint32_t kCopyDataTimeoutMs = 30000;
// How long a connected sender may take to hand over its request.
constexpr std::uint32_t kCopyDataReadTimeoutMs = 5000;
constexpr std::size_t kMaxCopyDataBytes = 1u << 20;

class CopyDataEndpoint {
 public:
  CopyDataEndpoint() = default;
  ~CopyDataEndpoint() { Close(); }
  CopyDataEndpoint(const CopyDataEndpoint&) = delete;
  CopyDataEndpoint& operator=(const CopyDataEndpoint&) = delete;

  // Listens under a fresh id.
  bool Open(CopyDataHandler handler, platform::SystemError* error = nullptr);
  void Close();
  bool IsOpen() const { return listener_.valid(); }
  std::uint32_t Id() const { return id_; }
  // Readable while senders wait.
  int Descriptor() const { return listener_.get(); }

  // Serves every sender that waits now, one after the other, on the calling
  // thread; the number whose data reached the handler.
  int ServePending();

  // The handler, for sends within the process.
  std::intptr_t Deliver(std::uint32_t senderWindow, const CopyData& data) const { return handler_(senderWindow, data); }

 private:
  bool pvt_Serve(int connection);

  CopyDataHandler handler_;
  std::uint32_t id_ = 0;
  platform::FileDescriptor listener_;
  std::string path_;
};

// "<runtime folder>/copydata", made private to the user, unless a test set
// another folder.
bool CopyDataFolder(std::string& folder, platform::SystemError* error = nullptr);
// An empty text restores the runtime folder.
void SetCopyDataFolderForTesting(const std::string& folder);

// A window that can receive: an endpoint of this process, or a socket of the
// id that accepts a connection.
bool IsCopyDataWindow(std::uint32_t window);

// Blocks until the target handled the data; result is the handler's answer.
// False when the sender is no endpoint of this process (ERROR_INVALID_PARAMETER),
// the target is no window (ERROR_INVALID_HANDLE) or another user's
// (ERROR_ACCESS_DENIED), or the time ran out (ERROR_TIMEOUT).
bool SendCopyData(std::uint32_t target, std::uint32_t sender, const CopyData& data, std::intptr_t& result,
                  std::uint32_t timeoutMs = kCopyDataTimeoutMs, platform::SystemError* error = nullptr);

}  // namespace zm::ipc
