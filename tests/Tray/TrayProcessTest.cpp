// The tray's pieces across real processes: one log written by two
// processes, the crash paths, the host record's claim and hand-over, and
// messages between windows of different processes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"
#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/CopyDataReceiver.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/HostProtocol/MessageChecks.h"
#include "support/Processes/LauncherProcess.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/Processes/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

using zm::testing::FromUtf16Le;
using zm::testing::ReadBytes;
using zm::testing::ChildProcess;
using zm::testing::ProgramEnd;
using zm::testing::RunForWord;

std::wstring LogText(const std::filesystem::path& base, const char* name = "VelmoraGameUpdater.log") {
  const std::filesystem::path path = base / "logs" / name;
  if (!std::filesystem::exists(path)) return std::wstring();
  const std::string bytes = ReadBytes(path.string());
  return FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

TEST(TrayLogProcessTest, TwoProcessesAppendWholeLines) {
  zm::testing::TempFolder base;
  ChildProcess a({TRAY_CHILD, "log", base.path().string(), "300", "alpha"});
  ChildProcess b({TRAY_CHILD, "log", base.path().string(), "300", "beta"});
  const std::map<std::wstring, std::wstring> tags = {{L"[pid=" + std::to_wstring(a.pid()) + L"] ", L"alpha"},
                                                     {L"[pid=" + std::to_wstring(b.pid()) + L"] ", L"beta"}};
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);
  std::map<std::wstring, int> counts;
  // A writer that starts after the other filled the log past its limit moves
  // it to ".bak" first: the lines are then in both files.
  std::wistringstream lines(LogText(base.path(), "VelmoraGameUpdater.log.bak") + LogText(base.path()));
  std::wstring line;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), L'\r');
    const std::wstring prefix = line.substr(0, line.find(L"] ") + 2);
    ASSERT_EQ(tags.count(prefix), 1u) << std::string(prefix.begin(), prefix.end());
    // The writer's own words, whole: its tag and the end of its line.
    EXPECT_TRUE(Contains(line, L"\t\t" + tags.at(prefix) + L" ")) << counts[prefix];
    EXPECT_EQ(line.substr(line.size() - 4), L"end\r");
    ++counts[prefix];
  }
  for (const auto& tag : tags) EXPECT_EQ(counts[tag.first], 300);
}

class TrayCrashTest : public ::testing::Test {
 protected:
  TrayCrashTest() {
    // A copy beside a message-box helper that records what it shows and answers OK.
    std::filesystem::copy_file(TRAY_CHILD, program_);
    zm::testing::WriteBytes(helper_.string(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
    ::chmod(helper_.c_str(), 0755);
  }

  ProgramEnd Crash(const char* role, const char* what, const std::string& config = std::string()) {
    std::vector<std::string> args = {program_.string(), "crash", folder_.path().string(), role, what};
    if (!config.empty()) args.push_back(config);
    return RunForWord(args);
  }
  std::string BoxArguments() const { return ReadBytes(helper_.string() + ".args"); }

  zm::testing::TempFolder folder_;
  std::filesystem::path program_ = folder_ / "tray_child";
  std::filesystem::path helper_ = folder_ / "velmora-message-box";
  zm::testing::ScopedEnvironment interactive_{"VELMORA_NONINTERACTIVE", "0"};
};

TEST_F(TrayCrashTest, AGuestEndsWithTheCloseWordAndNoBox) {
  const std::string config = (folder_ / "VelmoraGameUpdater.cfg").string();
  zm::testing::WriteBytes(config, "<info><lang>de</info>");
  const struct {
    const char* what;
    const wchar_t* line;
  } cases[] = {
      {"throw", L"ERROR:\tUnexpected exception: code=unknown flags=1 addr=0\r\n"},
      {"config", L"WARNING:\tConfiguration file is not a valid xml document: "},
      {"segv", L"ERROR:\tUnexpected exception: code=EXCEPTION_ACCESS_VIOLATION flags=0 addr="},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_ / "logs");
    const ProgramEnd run = Crash("guest", c.what, config);
    EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000006u)) << c.what;
    const std::wstring log = LogText(folder_.path());
    const std::wstring pid = L"[pid=" + std::to_wstring(run.pid) + L"] ";
    EXPECT_TRUE(Contains(log, c.line)) << c.what << "\n" << std::string(log.begin(), log.end());
    EXPECT_TRUE(Contains(log, L"\t\tTermination. Reason: close after unhandled exception occurred; Code: 0x01000006"))
        << c.what;
    EXPECT_EQ(log.rfind(pid, 0), 0u) << c.what;
  }
  EXPECT_TRUE(BoxArguments().empty());
}

TEST_F(TrayCrashTest, TheHostTellsTheUserFirst) {
  const ProgramEnd run = Crash("host", "segv");
  EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000006u));
  EXPECT_EQ(BoxArguments(), "--style\n16\n--caption\nSorvo - Critical Error\n--text\nAn unhandled exception is occured.\n");
  const std::wstring log = LogText(folder_.path());
  EXPECT_TRUE(Contains(log, L"ERROR:\tUnexpected exception: code=EXCEPTION_ACCESS_VIOLATION flags=0 addr="));
  EXPECT_LT(log.find(L"Unexpected exception"), log.find(L"Termination. Reason: close after unhandled exception"));
}

// The host record between processes: who claims first owns it; later
// claimers wait for the owner to publish and then stay attached.
class HostRecordTest : public ::testing::Test {
 protected:
  static std::string Open(ChildProcess& child, const char* command) {
    EXPECT_EQ(child.Ask(command), "opening");
    return child.ReadLine();
  }

  zm::testing::TempFolder folder_;
  std::string notes_ = (folder_ / "notes").string();
};

TEST_F(HostRecordTest, ClaimPublishAttachAndTheNextHostAfterAKill) {
  ChildProcess host({TRAY_CHILD, "shm"}, true);
  ChildProcess second({TRAY_CHILD, "shm"}, true);
  ChildProcess third({TRAY_CHILD, "shm"}, true);
  EXPECT_EQ(Open(host, "claim"), "hr=0x00000000 state=1");
  EXPECT_EQ(host.Ask("write 4242"), "written");
  // Nobody else may write the record.
  EXPECT_EQ(second.Ask("write 1"), "refused");

  // The second claimer waits for the host to publish.
  EXPECT_EQ(second.Ask("claim"), "opening");
  EXPECT_EQ(host.Ask("note " + notes_ + " published"), "noted");
  EXPECT_EQ(host.Ask("publish"), "hr=0x00000000 state=2");
  EXPECT_EQ(second.ReadLine(), "hr=0x00000000 state=3");
  EXPECT_EQ(second.Ask("note " + notes_ + " attached"), "noted");
  EXPECT_EQ(ReadBytes(notes_), "published\nattached\n");
  EXPECT_EQ(second.Ask("read"), "window=4242 pid=" + std::to_string(host.pid()) + " generation=500");

  // The third queues behind the attached second; the host dies.
  EXPECT_EQ(third.Ask("claim"), "opening");
  host.Kill();
  EXPECT_EQ(second.Ask("note " + notes_ + " released"), "noted");
  EXPECT_EQ(second.Ask("release"), "hr=0x00000000 state=0");
  EXPECT_EQ(third.ReadLine(), "hr=0x00000000 state=1");
  EXPECT_EQ(third.Ask("write 7"), "written");
  EXPECT_EQ(third.Ask("read"), "window=7 pid=" + std::to_string(third.pid()) + " generation=500");
}

TEST_F(HostRecordTest, AnAttachedInstanceTakesOverAReleasedHost) {
  ChildProcess host({TRAY_CHILD, "shm"}, true);
  ChildProcess newer({TRAY_CHILD, "shm"}, true);
  EXPECT_EQ(Open(newer, "attach"), "hr=0x80004005 state=0");
  EXPECT_EQ(newer.Ask("read"), "window=0 pid=0 generation=7");
  EXPECT_EQ(Open(host, "claim"), "hr=0x00000000 state=1");
  // Claiming again changes nothing; attaching to itself is refused.
  EXPECT_EQ(Open(host, "claim"), "hr=0x00000000 state=1");
  EXPECT_EQ(Open(host, "attach"), "hr=0x80004005 state=1");
  EXPECT_EQ(host.Ask("publish"), "hr=0x00000000 state=2");
  EXPECT_EQ(Open(newer, "attach"), "hr=0x00000000 state=3");
  // The host hands over: it lets go of everything; the newer one, still
  // holding the update mutex, claims again and now owns the record.
  EXPECT_EQ(host.Ask("release"), "hr=0x00000000 state=0");
  EXPECT_EQ(Open(newer, "claim"), "hr=0x00000000 state=1");
  EXPECT_EQ(newer.Ask("publish"), "hr=0x00000000 state=2");
  // The old one now queues behind nobody: it finds the newer host.
  EXPECT_EQ(Open(host, "claim"), "hr=0x00000000 state=3");
}

TEST(CopyDataProcessTest, AMessageReachesTheWindowOfAnotherProcess) {
  ChildProcess window({TRAY_CHILD, "serve"}, true);
  const std::string id = window.ReadLine();
  ASSERT_EQ(id.rfind("id=", 0), 0u);
  ChildProcess sender({TRAY_CHILD, "send", id.substr(3), "notify_started"});
  EXPECT_EQ(sender.ReadLine(), "sent=1 error=0");
  const std::string got = window.ReadLine();
  EXPECT_NE(got.find(" protocol=1; type=notify_started; key=sorvo; locUid=; update=invalid(4); install_timeout=0; "
                     "check_timeout=0; first_check_timeout=0; force_op_timeout=0; pid=" +
                     std::to_string(sender.pid()) + "; mode=-background; title=; root=/games/Sorvo; upgraded=0"),
            std::string::npos)
      << got;
  // A window that is gone takes nothing.
  window.CloseInput();
  EXPECT_EQ(window.Wait(), 0);
  ChildProcess late({TRAY_CHILD, "send", id.substr(3), "sync"});
  EXPECT_EQ(late.ReadLine(), "sent=0 error=6");
}

TEST(CopyDataProcessTest, AMessageFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  // A folder the other user may reach, so that only the peer check stands
  // between its message and the window.
  zm::testing::TempFolder folder;
  ::chmod(folder.path().c_str(), 0777);
  zm::ipc::SetCopyDataFolderForTesting(folder.path().string());
  zm::testing::LogCapture log;
  int handled = 0;
  zm::ipc::CopyDataEndpoint window;
  ASSERT_TRUE(window.Open([&handled](std::uint32_t, const zm::ipc::CopyData&) -> std::intptr_t {
    ++handled;
    return 1;
  }));
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) ::chmod(entry.path().c_str(), 0777);
  ChildProcess stranger({TRAY_CHILD, "send-as", "65534", folder.path().string(), std::to_string(window.Id())});
  // The window serves the stranger once it connected, then the stranger learns the answer.
  for (int i = 0; i < 2000 && window.ServePending() == 0 && !log.Has(L"Refused"); ++i) ::usleep(10000);
  // The stranger refuses a window of another user as well.
  EXPECT_EQ(stranger.ReadLine(), "sent=0 error=5");
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(log.Has(L"WARNING:\tRefused a message from process " + std::to_wstring(stranger.pid()) +
                      L" of user 65534\r\n"));
  window.Close();
  zm::ipc::SetCopyDataFolderForTesting(std::string());
}

}  // namespace

namespace {

TEST(MessageChecksProcessTest, AProcessOfAnotherUserIsNotAdopted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  ChildProcess stranger({TRAY_CHILD, "idle-as", "65534"}, true);
  ASSERT_EQ(stranger.ReadLine(), "ready");
  zm::String reason;
  EXPECT_FALSE(zm::ipc::CheckProcessOfThisUser(static_cast<std::uint32_t>(stranger.pid()), &reason));
  EXPECT_EQ(reason, L"process " + std::to_wstring(stranger.pid()) + L" belongs to another user");
  EXPECT_TRUE(zm::ipc::CheckProcessOfThisUser(static_cast<std::uint32_t>(::getpid()), &reason));
}

}  // namespace

namespace {

// The window side: a message window whose thread serves the senders.
TEST(CopyDataReceiverTest, SendersAreServedOnTheWindowsThread) {
  zm::platform::MessageLoop loop;
  zm::ipc::CopyDataReceiver receiver;
  std::vector<std::string> received;
  const std::thread::id uiThread = std::this_thread::get_id();
  zm::platform::MessageWindow window(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    // A bound, so that a sender that never comes fails the test instead of hanging it.
    if (message == zm::platform::kTimerMessage) loop.Quit();
    receiver.Dispatch(message);
  });
  window.SetTimer(1, 20000, zm::platform::MessageWindow::TimerKind::OneShot);
  ASSERT_TRUE(receiver.Open(window.Ref(), [&](std::uint32_t, const zm::ipc::CopyData& data) -> std::intptr_t {
    EXPECT_EQ(std::this_thread::get_id(), uiThread);
    zm::ipc::protocol_v1::Message message;
    if (!message.Load(data.bytes.data(), data.bytes.size())) return 0;
    received.push_back(message.type.ToUtf8());
    if (received.size() == 3) loop.Quit();
    return 1;
  }));
  std::vector<std::unique_ptr<ChildProcess>> senders;
  for (const char* word : {"sync", "notify_started", "transfer"}) {
    senders.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{TRAY_CHILD, "send", std::to_string(receiver.Id()), word}));
  }
  loop.Run();
  for (auto& sender : senders) EXPECT_EQ(sender->ReadLine(), "sent=1 error=0");
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"notify_started", "sync", "transfer"}));
  receiver.Close();
}

}  // namespace
