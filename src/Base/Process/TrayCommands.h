#pragma once
// The values of the tray updater's "-command" option. Constant arrays, so
// they are usable before and after static construction.

namespace zm::ipc {

constexpr const wchar_t kTrayCommandSync[] = L"sync";
constexpr const wchar_t kTrayCommandTransfer[] = L"transfer";
constexpr const wchar_t kTrayCommandShutdown[] = L"shutdown";
constexpr const wchar_t kTrayCommandNotifyStarted[] = L"notify_started";
constexpr const wchar_t kTrayCommandNotifyUpdateAvailable[] = L"notify_update_available";
constexpr const wchar_t kTrayCommandNotifyUpdateSucceed[] = L"notify_update_succeed";
constexpr const wchar_t kTrayCommandNotifyUpdateDelayed[] = L"notify_update_delayed";

}  // namespace zm::ipc
