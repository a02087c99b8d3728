#pragma once
// The notification-area record and the shell call it is handed to, in the
// shape the tray's icon logic was designed around: a record of flags, icon,
// tooltip, state and balloon, and one call with a command (add, modify,
// delete, set focus, set version). The view layer implements the shell.

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageTarget.h"
#include "Tray/Icon/IconCache.h"

namespace zm::impl {

// Commands.
constexpr std::uint32_t NIM_ADD = 0;
constexpr std::uint32_t NIM_MODIFY = 1;
constexpr std::uint32_t NIM_DELETE = 2;
constexpr std::uint32_t NIM_SETFOCUS = 3;
constexpr std::uint32_t NIM_SETVERSION = 4;
// Members in force (uFlags).
constexpr std::uint32_t NIF_MESSAGE = 0x01;
constexpr std::uint32_t NIF_ICON = 0x02;
constexpr std::uint32_t NIF_TIP = 0x04;
constexpr std::uint32_t NIF_STATE = 0x08;
constexpr std::uint32_t NIF_INFO = 0x10;
constexpr std::uint32_t NIF_SHOWTIP = 0x80;
// States.
constexpr std::uint32_t NIS_HIDDEN = 0x01;
// Balloon flags.
constexpr std::uint32_t NIIF_USER = 0x04;
constexpr std::uint32_t NIIF_LARGE_ICON = 0x20;
// Versions of the record's behaviour.
constexpr std::uint32_t NOTIFYICON_VERSION = 3;
constexpr std::uint32_t NOTIFYICON_VERSION_4 = 4;
// What the window is told (LPARAM of the callback message) when the user
// clicks the icon or a balloon.
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t NIN_BALLOONUSERCLICK = 0x0405;

// What the menu tells the window, posted to it: the menu opened, closed,
// or an item was chosen (WPARAM its position, LPARAM the menu's serial).
constexpr std::uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr std::uint32_t WM_UNINITMENUPOPUP = 0x0125;
constexpr std::uint32_t WM_MENUCOMMAND = 0x0126;

// Field sizes in units, terminator included.
constexpr std::size_t kTipUnits = 128;
constexpr std::size_t kInfoUnits = 256;
constexpr std::size_t kInfoTitleUnits = 64;

struct NotifyIconData {
  std::uint32_t cbSize = 0;
  // Receives uCallbackMessage on clicks.
  platform::WindowRef hWnd;
  std::uint32_t uID = 0;
  std::uint32_t uFlags = 0;
  std::uint32_t uCallbackMessage = 0;
  IconHandle hIcon = 0;
  String szTip;
  std::uint32_t dwState = 0;
  std::uint32_t dwStateMask = 0;
  String szInfo;
  // Also the balloon time-out of older systems.
  std::uint32_t uVersion = 0;
  String szInfoTitle;
  std::uint32_t dwInfoFlags = 0;
  IconHandle hBalloonIcon = 0;
};

// One entry of the icon's menu.
struct TrayMenuItem {
  bool separator = false;
  String text;
  BitmapHandle bitmap = 0;
  // Tells entries of equal text apart (a game's location uid); not shown.
  String id;

  bool operator==(const TrayMenuItem& other) const {
    return separator == other.separator && text == other.text && bitmap == other.bitmap && id == other.id;
  }
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
  // Names this version of the menu in the choices it reports.
  std::uint32_t serial = 0;
};

class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // False with a Windows error code when the shell refused the command.
  virtual bool NotifyIcon(std::uint32_t command, const NotifyIconData& data, std::uint32_t& error) = 0;

  // The icon's menu, which the desktop opens on a click on the icon (also
  // after the icon was added anew). It reports to the window what the
  // user did (WM_INITMENUPOPUP, WM_UNINITMENUPOPUP, WM_MENUCOMMAND).
  virtual void SetMenu(const TrayMenu& menu, const platform::WindowRef& window) {
    (void)menu;
    (void)window;
  }
  // Opens the menu at the pointer; false when it cannot.
  virtual bool PopupMenu() { return false; }
  // Closes the menu when it is open.
  virtual void CancelMenu() {}
};

}  // namespace zm::impl
