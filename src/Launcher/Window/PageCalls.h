#pragma once
// The main window's calls into its page's script. Every value reaches the
// page as a text argument of the function, never as script.

#include <cstdint>
#include <functional>
#include <vector>

#include "Base/Text/String.h"

class ActivityHost;

class PageCalls {
 public:
  // Calls a function of the page with text arguments; a page that cannot
  // take the call changes nothing.
  using CallPage = std::function<void(const wchar_t* function, const std::vector<zm::String>& arguments)>;

  // activities: whether recovery may be offered now.
  PageCalls(CallPage callPage, const ActivityHost& activities);

  void Call(const wchar_t* function, const std::vector<zm::String>& arguments = {});

  void SetStatusMsg(const zm::String& text, std::int32_t kind);
  void SetProgress(std::int32_t percent, const zm::String& statsText, const zm::String& speedText);
  void SetProgressButton(std::int32_t type, bool delayed);
  void SetLaunchButtonEnabled(bool enabled);
  void ShowMessageBox(const zm::String& title, const zm::String& text, std::uint32_t flags);
  void ShowTrackableMessageBox(const zm::String& title, const zm::String& text, std::uint32_t flags,
                               const zm::String& id);
  void HideTrackableMessageBox(const zm::String& id);
  void ShowRestartMsg();
  void CloseRestartMsg();
  // The idle shutdown's countdown; closing one that is not shown calls nothing.
  void ShowShutdownMsg();
  void CloseShutdownMsg();
  void SetDynamicContent(const zm::String& html);
  void SetCarousel(const zm::String& html);
  void UpdateContentList();
  void CloseClientAlertPermanently();
  void InitLaunchTypes(const zm::String& json);
  void InitLangs(const std::vector<zm::String>& ids);
  void SelectLang(const zm::String& id);
  void SetUpdateURL(const zm::String& url);
  void SetOptionsSeedingMode(std::int32_t value);
  void SetOptionsAutoUpdateType(std::uint32_t value);
  void SetPreloadState(std::int32_t value);
  void SetOptionsDisplayPreload();
  void SetOptionsDisplaySeedingMode(std::int32_t value);
  void SetAutoUpdateControl(std::int32_t state, const zm::String& tooltip);
  void SetDisplayRecovery();
  void SetOptionsTorrentPort(std::int32_t port);
  void SetLaunchCount(std::int32_t count);
  void SetOptionsDownloadingSpeedLimit(std::uint32_t limit);
  void InitSpeedLimits();
  void SetWindowScaling(std::int32_t step);
  void SetOpenportsExecutionResult(bool success, const zm::String& text);
  void EnabledMigrationToZmcMode();

 private:
  CallPage callPage_;
  const ActivityHost& activities_;
  bool shutdownMsgShown_ = false;
};
