#pragma once
// A notification-area shell that records every command and record it gets,
// and refuses the commands it is told to refuse (with a Windows error code).

#include <cstdint>
#include <set>
#include <vector>

#include "Tray/Icon/NotifyIcon.h"

namespace zm::testing {

class RecordingTrayShell : public impl::TrayShell {
 public:
  struct Call {
    std::uint32_t command;
    impl::NotifyIconData data;
  };

  bool NotifyIcon(std::uint32_t command, const impl::NotifyIconData& data, std::uint32_t& error) override {
    calls.push_back({command, data});
    if (refused.count(command)) {
      error = refusalError;
      return false;
    }
    return true;
  }

  void SetMenu(const impl::TrayMenu& shown, const platform::WindowRef& target) override {
    menu = shown;
    window = target;
    ++menuSets;
  }
  bool PopupMenu() override {
    ++popups;
    return popupWorks;
  }
  void CancelMenu() override { ++cancels; }

  std::vector<Call> calls;
  impl::TrayMenu menu;
  platform::WindowRef window;
  int menuSets = 0;
  int popups = 0;
  int cancels = 0;
  bool popupWorks = true;
  std::set<std::uint32_t> refused;
  std::uint32_t refusalError = 1460;
};

}  // namespace zm::testing
