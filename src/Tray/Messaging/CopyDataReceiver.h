#pragma once
// The copy-data endpoint of a message window: senders are served on the
// window's own thread, between its other messages, as the system serves
// WM_COPYDATA. A watcher thread sees a sender waiting and posts the
// window one "pending" message; the window's handler passes every message
// to Dispatch, which serves the waiting senders when it is that one.

#include <cstdint>
#include <thread>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Messages/MessageTarget.h"
#include "Platform/Errors/SystemError.h"
#include "Tray/Messaging/CopyDataChannel.h"

namespace zm::ipc {

class CopyDataReceiver {
 public:
  static constexpr wchar_t kPendingMessageName[] = L"ZM_COPYDATA_PENDING";

  CopyDataReceiver() = default;
  ~CopyDataReceiver() { Close(); }
  CopyDataReceiver(const CopyDataReceiver&) = delete;
  CopyDataReceiver& operator=(const CopyDataReceiver&) = delete;

  // window: the message window whose thread runs handler.
  bool Open(platform::WindowRef window, CopyDataHandler handler, platform::SystemError* error = nullptr);
  // Stops the watcher and closes the endpoint.
  void Close();
  // The window's id for senders (the host record's window).
  std::uint32_t Id() const { return endpoint_.Id(); }

  // From the window's handler, on its thread: true when the message was the
  // pending one and the waiting senders were served.
  bool Dispatch(std::uint32_t message);

 private:
  void pvt_Watch(platform::WindowRef window);

  CopyDataEndpoint endpoint_;
  std::uint32_t pendingMessage_ = 0;
  // Set by Dispatch once the waiting senders were served; by Close to stop.
  platform::FileDescriptor served_;
  platform::FileDescriptor stop_;
  std::thread watcher_;
};

}  // namespace zm::ipc
