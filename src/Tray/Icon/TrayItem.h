#pragma once
// The host's icon in the notification area: added hidden once, shown with
// its image and tooltip, removed, and balloons shown on it. How the record
// is filled depends on the system generation, one kernel per generation;
// this platform presents itself as the newest.

#include <cstdint>
#include <memory>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageTarget.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Icon/NotifyIcon.h"

namespace zm::impl {

class TrayItemKernel {
 public:
  TrayItemKernel(std::uint32_t size, std::uint32_t version, platform::WindowRef window, std::uint32_t callbackMessage)
      : cbSize(size), uVersion(version), hWnd(std::move(window)), uCallbackMessage(callbackMessage) {}
  virtual ~TrayItemKernel() = default;
  TrayItemKernel(const TrayItemKernel&) = delete;
  TrayItemKernel& operator=(const TrayItemKernel&) = delete;

  // Empties the record and fills the kernel's fields, message and state
  // (hidden when asked).
  virtual void FillNotifyIconData(NotifyIconData& data, bool hidden) const;
  // The icon a balloon shows.
  virtual IconHandle LoadTrayIcon(IconCache& cache, const String& balloonIcon, const String& trayIcon) const = 0;
  virtual void SetBalloonIcon(NotifyIconData& data, IconHandle icon) const = 0;

  // Hands the record to the shell; a refusal leaves one internal-error line
  // with the record's trace. No record: true.
  bool Notify(TrayShell& shell, const NotifyIconData* data, std::uint32_t command) const;

  const std::uint32_t cbSize;
  const std::uint32_t uVersion;
  const platform::WindowRef hWnd;
  const std::uint32_t uID = 0;
  const std::uint32_t uCallbackMessage;
};

class TrayItemKernel_XP : public TrayItemKernel {
 public:
  TrayItemKernel_XP(platform::WindowRef window, std::uint32_t callbackMessage)
      : TrayItemKernel(952, NOTIFYICON_VERSION, std::move(window), callbackMessage) {}
  IconHandle LoadTrayIcon(IconCache& cache, const String& balloonIcon, const String& trayIcon) const override;
  void SetBalloonIcon(NotifyIconData& data, IconHandle icon) const override;
};

class TrayItemKernel_VistaOrLater : public TrayItemKernel {
 public:
  TrayItemKernel_VistaOrLater(platform::WindowRef window, std::uint32_t callbackMessage)
      : TrayItemKernel(956, NOTIFYICON_VERSION_4, std::move(window), callbackMessage) {}
  void FillNotifyIconData(NotifyIconData& data, bool hidden) const override;
  IconHandle LoadTrayIcon(IconCache& cache, const String& balloonIcon, const String& trayIcon) const override;
  void SetBalloonIcon(NotifyIconData& data, IconHandle icon) const override;
};

// Never hidden: newer systems hide an icon the user has not pinned anyway.
class TrayItemKernel_Win8OrLater : public TrayItemKernel_VistaOrLater {
 public:
  using TrayItemKernel_VistaOrLater::TrayItemKernel_VistaOrLater;
  void FillNotifyIconData(NotifyIconData& data, bool hidden) const override;
};

// "ADD(0)", "DELETE(2)" ...: the name of a command and its number.
String NotifyCommandText(std::uint32_t command);

}  // namespace zm::impl

class TrayItem {
 public:
  // Clicks reach the window as this registered message.
  static constexpr wchar_t kInteractionMessageName[] = L"ZMLT_ON_TRAY_ITEM_INTERACTION";

  // The kernel of this system's generation.
  TrayItem(IconCache& cache, zm::impl::TrayShell& shell, zm::platform::WindowRef window);
  TrayItem(IconCache& cache, zm::impl::TrayShell& shell, std::unique_ptr<zm::impl::TrayItemKernel> kernel);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // Puts the icon in, hidden, once.
  bool Add();
  // Adds when needed, then shows the icon with its image and tooltip.
  bool Update();
  // Always true.
  bool Remove();
  bool ShowBalloon(const zm::String& title, const zm::String& text, const zm::String& balloonIcon);

  bool IsAdded() const { return added_; }
  const zm::impl::TrayItemKernel& Kernel() const { return *kernel_; }

  // Resource name of the icon and its tooltip; set by the owner.
  zm::String icon;
  zm::String tooltip;

 private:
  std::unique_ptr<zm::impl::TrayItemKernel> kernel_;
  zm::impl::TrayShell& shell_;
  IconCache& icon_cache_;
  bool added_ = false;
};

// The text cut to fit a field of limit units: the first limit - 3 units and
// "..." when longer than limit.
zm::String CutText(const zm::String& text, std::size_t limit);
