/*
 * These tests check what a message must satisfy before it is used: an installation folder that
 * really holds the launcher of the named game, a process belonging to the current user, and
 * time-outs that are not negative. The fixture creates a real folder with a launcher file, and
 * each case departs from a valid message or folder in one respect.
 */
#include "Tray/HostProtocol/MessageChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempFolder.h"

namespace zm::ipc {
namespace {

class MessageChecksTest : public ::testing::Test {
 protected:
  MessageChecksTest() {
    apps_.Load();
    std::filesystem::create_directories(folder_ / "Sorvo");
    // The file has no ".exe" ending, although the built-in list names SorvoLauncher.exe; the check
    // is expected to find it under the bare name.
    testing::WriteBytes((folder_ / "Sorvo" / "SorvoLauncher").string(), "#!/bin/sh\n");
    root_ = String((folder_ / "Sorvo").c_str());
  }
  // The test's own process id is used because it certainly exists and belongs to the current user.
  void Fill(protocol_v1::Message& message) const {
    message.key = L"sorvo";
    message.root = root_;
    message.pid = static_cast<std::uint32_t>(::getpid());
  }

  testing::TempFolder folder_;
  KnownApps apps_;
  String root_;
};

TEST_F(MessageChecksTest, TheFolderMustHoldTheGamesLauncher) {
  String launcher;
  String reason;
  ASSERT_TRUE(CheckInstallation(root_, L"sorvo", apps_, launcher, &reason)) << reason.ToUtf8();
  EXPECT_EQ(launcher, root_ + L"/SorvoLauncher");

  std::filesystem::create_directories(folder_ / "Other");
  // The link leads to the valid launcher, so being a link is the only ground for refusing this
  // folder.
  std::filesystem::create_symlink(folder_ / "Sorvo" / "SorvoLauncher", folder_ / "Other" / "SorvoLauncher");
  const String other = String((folder_ / "Other").c_str());
  const struct {
    String root;
    const wchar_t* key;
  } refused[] = {
      {root_, L"pelor"},                 // no PelorLauncher there
      {root_, L"Sorvo"},                 // keys compare with case
      {root_, L"zed"},                   // not a known game
      {other, L"sorvo"},                 // a link is not the launcher
      {L"Sorvo", L"sorvo"},              // relative
      {root_ + L"/../Sorvo", L"sorvo"},  // climbs
      {root_ + L"/", L"sorvo"},
      {root_ + L"/./", L"sorvo"},
      {L"/", L"sorvo"},
      {L"", L"sorvo"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(CheckInstallation(c.root, c.key, apps_, launcher, &reason)) << c.root.ToUtf8() << " " << c.key;
    EXPECT_FALSE(reason.empty());
  }
}

TEST_F(MessageChecksTest, TheProcessAndTheTimeouts) {
  String reason;
  protocol_v1::Message good;
  Fill(good);
  EXPECT_TRUE(CheckMessageForUse(good, apps_, &reason)) << reason.ToUtf8();
  protocol_v1::Message noProcess;
  Fill(noProcess);
  // A process id of 0 means no process was named, and the message is still accepted.
  noProcess.pid = 0;
  EXPECT_TRUE(CheckMessageForUse(noProcess, apps_, &reason));

  // This number lies far above the process ids Linux hands out, so no such process exists.
  EXPECT_FALSE(CheckProcessOfThisUser(0x7FFFFFF0u, &reason));
  if (::geteuid() != 0) {
    // The first process belongs to root.
    EXPECT_FALSE(CheckProcessOfThisUser(1, &reason));
  }

  for (std::int32_t protocol_v1::Message::*field :
       {&protocol_v1::Message::install_timeout, &protocol_v1::Message::check_timeout,
        &protocol_v1::Message::first_check_timeout, &protocol_v1::Message::force_op_timeout}) {
    // A fresh message per round keeps the other three time-outs unchanged, so the refusal comes
    // from the one field set to -30.
    protocol_v1::Message message;
    Fill(message);
    message.*field = -30;
    EXPECT_FALSE(CheckMessageForUse(message, apps_, &reason));
    EXPECT_EQ(reason, L"negative time-out");
  }
  protocol_v1::Message elsewhere;
  Fill(elsewhere);
  elsewhere.pid = 0x7FFFFFF0u;
  EXPECT_FALSE(CheckMessageForUse(elsewhere, apps_, &reason));
}

}  // namespace
}  // namespace zm::ipc
