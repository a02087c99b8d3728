/*
 * Puts an icon in the notification area and shows its tooltip and balloons by filling a record and
 * passing it to the shell. TrayItem decides when to add, modify or delete; its kernel decides
 * which flags and icon fields the record gets. Each operation starts from a freshly filled record,
 * so uFlags names just the members that operation means to change. added_ carries the state
 * between calls: Update and ShowBalloon add the icon first when it is not there.
 */
#include "Tray/Icon/TrayItem.h"

#include "Base/Errors/ErrorText.h"
#include "Base/System/WindowsVersion.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Diagnostics/TrayLog.h"

using zm::String;

namespace zm::impl {

void TrayItemKernel::FillNotifyIconData(NotifyIconData& data, bool hidden) const {
  data = NotifyIconData();
  data.cbSize = cbSize;
  data.uVersion = uVersion;
  data.hWnd = hWnd;
  data.uID = uID;
  data.uCallbackMessage = uCallbackMessage;
  data.uFlags = NIF_MESSAGE | NIF_STATE;
  // The mask names the hidden bit in both cases, so a dwState of 0 makes a hidden icon visible
  // rather than leaving it as it was.
  data.dwStateMask = NIS_HIDDEN;
  data.dwState = hidden ? NIS_HIDDEN : 0;
}

String NotifyCommandText(std::uint32_t command) {
  static const wchar_t* const kNames[] = {L"ADD(", L"MODIFY(", L"DELETE(", L"SETFOCUS(", L"SETVERSION("};
  // A number from 5 up would index past the names, so it takes the first one: 7 gives "ADD(7)".
  return String::Format(L"%s%u)", command < 5 ? kNames[command] : kNames[0], command);
}

bool TrayItemKernel::Notify(TrayShell& shell, const NotifyIconData* data, std::uint32_t command) const {
  if (!data) return true;
  std::uint32_t error = 0;
  if (shell.NotifyIcon(command, *data, error)) return true;
  LogInternalError(
      utils::FormatErrorCode(L"Shell_NotifyIcon failed", win32::HResultFromWin32(error)) +
      String::Format(L"; Trace: cmd=%s; cbSize=%u; uVersion=%u; uFlags=%u; hIcon=%I64u; hBalloonIcon=%I64u; "
                     L"dwState=%u; dwStateMask=%u; dwInfoFlags=%u",
                     NotifyCommandText(command), data->cbSize, data->uVersion, data->uFlags,
                     static_cast<std::uint64_t>(data->hIcon), static_cast<std::uint64_t>(data->hBalloonIcon),
                     data->dwState, data->dwStateMask, data->dwInfoFlags));
  return false;
}

// The balloon's own icon is ignored: SetBalloonIcon puts the picture into hIcon, the image of the
// tray icon itself, so the tray icon is the one to load.
IconHandle TrayItemKernel_XP::LoadTrayIcon(IconCache& cache, const String&, const String& trayIcon) const {
  return cache.GetIcon(trayIcon, kSmallIconSize, kSmallIconSize);
}

void TrayItemKernel_XP::SetBalloonIcon(NotifyIconData& data, IconHandle icon) const {
  data.uFlags |= NIF_ICON | NIF_INFO;
  data.dwInfoFlags |= NIIF_USER;
  data.hIcon = icon;
}

void TrayItemKernel_VistaOrLater::FillNotifyIconData(NotifyIconData& data, bool hidden) const {
  TrayItemKernel::FillNotifyIconData(data, hidden);
  // With version 4 behaviour the shell shows the standard tooltip only when this flag is set.
  data.uFlags |= NIF_SHOWTIP;
}

IconHandle TrayItemKernel_VistaOrLater::LoadTrayIcon(IconCache& cache, const String& balloonIcon,
                                                     const String&) const {
  return cache.GetIcon(balloonIcon, kLargeIconSize, kLargeIconSize);
}

void TrayItemKernel_VistaOrLater::SetBalloonIcon(NotifyIconData& data, IconHandle icon) const {
  data.uFlags |= NIF_INFO;
  data.dwInfoFlags |= NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = icon;
}

void TrayItemKernel_Win8OrLater::FillNotifyIconData(NotifyIconData& data, bool hidden) const {
  TrayItemKernel::FillNotifyIconData(data, hidden);
  // Replaces the flags and state the base filled in, so hidden has no effect here and the icon is
  // not hidden even on Add.
  data.uFlags = NIF_MESSAGE | NIF_STATE | NIF_SHOWTIP;
  data.dwStateMask = NIS_HIDDEN;
  data.dwState = 0;
}

}  // namespace zm::impl

namespace {

std::unique_ptr<zm::impl::TrayItemKernel> KernelOfThisSystem(zm::platform::WindowRef window) {
  using namespace zm::impl;
  const std::uint32_t callbackMessage = zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName);
  if (zm::utils::IsWindows8OrLater()) return std::make_unique<TrayItemKernel_Win8OrLater>(window, callbackMessage);
  if (zm::utils::IsWindowsVistaOrLater()) {
    return std::make_unique<TrayItemKernel_VistaOrLater>(window, callbackMessage);
  }
  return std::make_unique<TrayItemKernel_XP>(window, callbackMessage);
}

}  // namespace

// The dots count towards the limit: with 127, a text of 130 units becomes 124 plus 3. The limit
// must be at least 3, as the subtraction is unsigned.
String CutText(const String& text, std::size_t limit) {
  return text.size() > limit ? text.substr(0, limit - 3) + L"..." : text;
}

TrayItem::TrayItem(IconCache& cache, zm::impl::TrayShell& shell, zm::platform::WindowRef window)
    : TrayItem(cache, shell, KernelOfThisSystem(std::move(window))) {}

TrayItem::TrayItem(IconCache& cache, zm::impl::TrayShell& shell, std::unique_ptr<zm::impl::TrayItemKernel> kernel)
    : kernel_(std::move(kernel)), shell_(shell), icon_cache_(cache) {}

TrayItem::~TrayItem() { Remove(); }

bool TrayItem::Add() {
  using namespace zm::impl;
  if (added_) return true;
  NotifyIconData data;
  kernel_->FillNotifyIconData(data, true);
  if (!kernel_->Notify(shell_, &data, NIM_ADD)) return false;
  // The version applies to an icon that exists, so this follows NIM_ADD; a refusal is logged by
  // Notify but does not undo the adding.
  kernel_->Notify(shell_, &data, NIM_SETVERSION);
  added_ = true;
  return true;
}

bool TrayItem::Update() {
  using namespace zm::impl;
  if (!Add()) return false;
  NotifyIconData data;
  kernel_->FillNotifyIconData(data, false);
  data.uFlags |= NIF_ICON | NIF_TIP;
  data.hIcon = icon_cache_.GetIcon(icon, kSmallIconSize, kSmallIconSize);
  data.szTip = CutText(tooltip, kTipUnits - 1);
  return kernel_->Notify(shell_, &data, NIM_MODIFY);
}

bool TrayItem::Remove() {
  using namespace zm::impl;
  if (!added_) return true;
  NotifyIconData data;
  kernel_->FillNotifyIconData(data, true);
  kernel_->Notify(shell_, &data, NIM_DELETE);
  // Cleared even when the shell refuses, so a later Add starts over.
  added_ = false;
  return true;
}

bool TrayItem::ShowBalloon(const String& title, const String& text, const String& balloonIcon) {
  using namespace zm::impl;
  // Update rather than Add, so the icon has its image and is no longer hidden before the balloon
  // is shown on it.
  if (!added_ && !Update()) return false;
  const IconHandle picture = kernel_->LoadTrayIcon(icon_cache_, balloonIcon, icon);
  NotifyIconData data;
  kernel_->FillNotifyIconData(data, false);
  kernel_->SetBalloonIcon(data, picture);
  data.szInfoTitle = CutText(title, kInfoTitleUnits - 1);
  data.szInfo = CutText(text, kInfoUnits - 1);
  return kernel_->Notify(shell_, &data, NIM_MODIFY);
}
