#pragma once
// A tray host in the test's own process: the real window, registry,
// handlers and tracker on a message loop the test drives, a clock the test
// moves (each Tick is one second and one timer message), a notification
// area that records, dialogs the test answers, and installation folders
// with a launcher in them. Messages reach the host as other instances send
// them, from an endpoint of the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/Processes.h"
#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/InstanceMessaging.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/TrayTestSupport.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Desktop/RecordingTrayShell.h"
#include "support/TempFolder.h"
#include "support/TrayTexts.h"

namespace zm::testing {

// Installation alerts whose outcome the test sets.
class ScriptedDialogs : public TrayDialogs {
 public:
  struct Answer {
    int result = InstallAlert::kOpen;
    std::int32_t delay = 0;
    int ticks = 0;
    bool shown = false;
  };

  std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry&, IconCache*, const String& locUid,
                                                   TickSource) override {
    answer = std::make_shared<Answer>();
    ++alerts;
    return std::make_unique<Alert>(locUid, answer);
  }
  std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry&, IconCache*, const String& locUid,
                                                          std::function<void()> onClosed) override {
    brokenShown.push_back(locUid);
    auto window = std::make_shared<Window>();
    window->onClosed = std::move(onClosed);
    brokenWindow = window;
    return window;
  }
  std::shared_ptr<TrayDialogWindow> CreateAboutDialog(AppRegistry&, IconCache*, const String& version,
                                                      std::function<void()> onClosed) override {
    ++abouts;
    aboutVersion = version;
    auto window = std::make_shared<Window>();
    window->onClosed = std::move(onClosed);
    aboutWindow = window;
    return window;
  }
  std::shared_ptr<TrayDialogWindow> CreateExitDialog(IconCache*, std::function<void(bool)> onAnswer) override {
    ++exits;
    auto window = std::make_shared<Window>();
    exitAnswer = std::move(onAnswer);
    exitWindow = window;
    return window;
  }

  // The alert open now, or the last one.
  std::shared_ptr<Answer> answer;
  int alerts = 0;
  std::vector<String> brokenShown;
  std::weak_ptr<TrayDialogWindow> brokenWindow;
  int abouts = 0;
  String aboutVersion;
  std::weak_ptr<TrayDialogWindow> aboutWindow;
  int exits = 0;
  std::function<void(bool)> exitAnswer;
  std::weak_ptr<TrayDialogWindow> exitWindow;

  struct Window : TrayDialogWindow {
    void Close() override { closed = true; }
    void BringToFront() override { ++broughtToFront; }
    void Refresh() override { ++refreshed; }
    std::function<void()> onClosed;
    bool closed = false;
    int broughtToFront = 0;
    int refreshed = 0;
  };

 private:
  class Alert : public InstallAlert {
   public:
    Alert(const String& locUid, std::shared_ptr<Answer> answer) : locUid_(locUid), answer_(std::move(answer)) {}
    String GetLocUid() const override { return locUid_; }
    void Show() override { answer_->shown = true; }
    void Tick() override { ++answer_->ticks; }
    int GetResult(std::int32_t& delay) override {
      delay = answer_->delay;
      return answer_->result;
    }

   private:
    String locUid_;
    std::shared_ptr<Answer> answer_;
  };
};

// Hands every command to a recorder the test keeps.
class ForwardingShell : public impl::TrayShell {
 public:
  explicit ForwardingShell(RecordingTrayShell& target) : target_(target) {}
  bool NotifyIcon(std::uint32_t command, const impl::NotifyIconData& data, std::uint32_t& error) override {
    return target_.NotifyIcon(command, data, error);
  }
  void SetMenu(const impl::TrayMenu& menu, const platform::WindowRef& window) override {
    target_.SetMenu(menu, window);
  }
  bool PopupMenu() override { return target_.PopupMenu(); }
  void CancelMenu() override { target_.CancelMenu(); }

 private:
  RecordingTrayShell& target_;
};

class TrayHostFixture : public ::testing::Test {
 protected:
  static constexpr wchar_t kHostUid[] = L"HOSTUID";

  void SetUp() override {
    LoadTrayTextsOnce();
    KnownApps::Instance()->Load();
    settings_->started_without_caller = true;
    ASSERT_TRUE(sender_.Open([](std::uint32_t, const ipc::CopyData&) -> std::intptr_t { return 0; }));
  }
  void TearDown() override {
    host_.reset();
    sender_.Close();
  }

  // Made on first use, already host.
  MainWndStub& Host() {
    if (!host_) {
      MainWndStub::Services services;
      services.ticks = [] { return platform::GetClock().BootTimeMs(); };
      services.runningApps = [this](bool& found) { return RunningClients(found); };
      services.createShell = [this]() -> std::unique_ptr<impl::TrayShell> {
        return std::make_unique<ForwardingShell>(shell_);
      };
      services.dialogs = desktopDialogs_ ? desktopDialogs_ : std::shared_ptr<TrayDialogs>(dialogs_);
      services.createIconLoader = createIconLoader_;
      services.ownLocUid = kHostUid;
      services.onDestroyed = [this] { ++destroyed_; };
      services.releaseHostStatus = [this] { ++released_; };
      services.transferWaitMs = transferWaitMs_;
      host_ = std::make_unique<MainWndStub>(loop_, services);
      host_->InitHost();
    }
    return *host_;
  }

  // A folder with a launcher in it; program: what the launcher file is (a
  // copy of that program), or an empty file.
  String AddInstallation(const std::string& name, const std::string& program = std::string()) {
    const std::filesystem::path root = folder_ / name;
    std::filesystem::create_directories(root);
    const std::filesystem::path launcher = root / platform::NativeFileName("SorvoLauncher.exe");
    if (program.empty()) {
      WriteBytes(launcher.string(), "");
    } else {
      std::filesystem::copy_file(program, launcher, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    return String(root.c_str());
  }

  // A request as a launcher of the installation sends it.
  struct Request : ipc::protocol_v1::Message {
    Request(const wchar_t* kind, const String& game, const String& folder, std::int32_t setting = 3) {
      type = kind;
      key = L"sorvo";
      locUid = game;
      root = folder;
      update = setting;
      first_check_timeout = 450;
      check_timeout = 14400;
      install_timeout = 7200;
      mode = 0;
    }
  };

  // The host's answer to the message; -1 when it could not be sent.
  std::intptr_t Send(const ipc::BaseMessage& message) {
    ipc::CopyData data;
    if (!ipc::BuildMessageBlock(message, data.bytes)) return -1;
    return SendBytes(data.bytes);
  }
  std::intptr_t SendBytes(const std::vector<std::uint8_t>& bytes) {
    ipc::CopyData data;
    data.bytes = bytes;
    std::intptr_t answer = -1;
    if (!ipc::SendCopyData(Host().GetSafeHwnd(), sender_.Id(), data, answer)) return -1;
    return answer;
  }

  // Seconds of the clock, each followed by the host's messages and timer.
  void Tick(int seconds = 1) {
    Host();
    for (int i = 0; i < seconds; ++i) {
      clock_.Advance(1000);
      loop_.DispatchPending();
    }
  }

  // Runs the host's messages until the condition holds (false after a
  // bound, so that a hung child fails the test instead of hanging it).
  bool RunUntil(const std::function<bool()>& condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > bound) return false;
      if (!loop_.RunOnce(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  AppState State(const String& locUid) { return Host().Registry().GetAppState(locUid); }
  void SetState(const String& locUid, const std::function<void(AppState&)>& change) {
    AppState state = State(locUid);
    change(state);
    Host().Registry().SetState(state, locUid);
  }

  // A known game's client or launcher running from one of the test's folders.
  win32::HRESULT RunningClients(bool& found) {
    found = false;
    const std::string prefix = folder_.path().string() + "/";
    std::vector<std::string> names;
    for (const String& file : KnownApps::Instance()->GetClientFiles()) {
      names.push_back(platform::NativeFileName(file.ToUtf8()));
    }
    for (const platform::ProcessExecutable& process : platform::ListProcessExecutables()) {
      if (process.path.rfind(prefix, 0) != 0) continue;
      const std::string name = process.path.substr(process.path.rfind('/') + 1);
      for (const std::string& known : names) found = found || name == known;
    }
    return queryResult_;
  }

  std::vector<std::wstring> Entries(const std::vector<std::wstring>& prefixes) {
    return LogEntriesStartingWith(log_, prefixes);
  }

  TempFolder folder_;
  FakeClock clock_{1000000000};
  ScopedTraySettings settings_;
  LogCapture log_;
  platform::MessageLoop loop_;
  RecordingTrayShell shell_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  // Real windows instead of the scripted ones, and their icons.
  std::shared_ptr<TrayDialogs> desktopDialogs_;
  std::function<std::unique_ptr<IconLoader>()> createIconLoader_;
  ipc::CopyDataEndpoint sender_;
  win32::HRESULT queryResult_ = 0;
  int destroyed_ = 0;
  int released_ = 0;
  std::uint32_t transferWaitMs_ = 0;
  std::unique_ptr<MainWndStub> host_;
};

}  // namespace zm::testing
