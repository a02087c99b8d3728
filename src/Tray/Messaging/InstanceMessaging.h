#pragma once
// Sending a request message from one tray window to another.

#include <cstdint>

#include "Platform/Errors/SystemError.h"
#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/IpcMessage.h"

namespace zm::ipc {

// Serialises the message into its block and hands it to the target window
// (data word 0); true exactly when the target's handler answered 1. False
// when the message cannot be built, either window is none, or the target
// cannot be reached in time (the reason in error).
bool SendMessage(const BaseMessage& message, std::uint32_t targetWindow, std::uint32_t senderWindow,
                 std::uint32_t timeoutMs = kCopyDataTimeoutMs, platform::SystemError* error = nullptr);

}  // namespace zm::ipc
