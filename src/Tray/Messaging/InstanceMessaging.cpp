/*
 * Turns a message into its block and makes one blocking send, reducing the target's answer to true
 * or false. The block is built first, so an unbuildable message fails before any window is looked
 * at.
 */
#include "Tray/Messaging/InstanceMessaging.h"

#include "Platform/Errors/WindowsErrors.h"

namespace zm::ipc {

bool SendMessage(const BaseMessage& message, std::uint32_t targetWindow, std::uint32_t senderWindow,
                 std::uint32_t timeoutMs, platform::SystemError* error) {
  CopyData data;
  if (!BuildMessageBlock(message, data.bytes)) {
    return platform::Fail(error, platform::SystemError::FromCode(win32::ERROR_INVALID_DATA));
  }
  // The target proves to be a window by taking the connection.
  if (targetWindow == 0 || !IsCopyDataWindow(senderWindow)) {
    return platform::Fail(error, platform::SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
  }
  std::intptr_t result = 0;
  // An answer other than 1 also gives false, though the send itself succeeded.
  return SendCopyData(targetWindow, senderWindow, data, result, timeoutMs, error) && result == 1;
}

}  // namespace zm::ipc
