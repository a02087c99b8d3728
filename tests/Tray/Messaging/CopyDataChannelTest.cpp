/*
 * Sends data blocks between endpoints opened in the test's own process and checks the answers and
 * error codes. An endpoint is reached by its id, backed by a socket file in a shared folder, and
 * its handler's return value travels back as the result. Closing it makes the id unreachable.
 */
#include "Tray/Messaging/CopyDataChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "Tray/Messaging/InstanceMessaging.h"
#include "support/TempFolder.h"

namespace zm::ipc {
namespace {

TEST(CopyDataChannelTest, WindowsOfOneProcessCallEachOtherDirectly) {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> received;
  CopyDataEndpoint host;
  // Answering dwData + 1 proves both directions at once: 41 arrives and 42 comes back.
  ASSERT_TRUE(host.Open([&received](std::uint32_t sender, const CopyData& data) -> std::intptr_t {
    received.emplace_back(sender, data.bytes);
    return static_cast<std::intptr_t>(data.dwData) + 1;
  }));
  CopyDataEndpoint guest;
  ASSERT_TRUE(guest.Open([](std::uint32_t, const CopyData&) -> std::intptr_t { return 0; }));
  EXPECT_NE(host.Id(), guest.Id());
  EXPECT_TRUE(IsCopyDataWindow(host.Id()));

  CopyData data{41, {1, 2, 3}};
  std::intptr_t result = 0;
  ASSERT_TRUE(SendCopyData(host.Id(), guest.Id(), data, result));
  EXPECT_EQ(result, 42);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, guest.Id());
  EXPECT_EQ(received[0].second, data.bytes);

  // The sender must be a window of this process.
  platform::SystemError error;
  EXPECT_FALSE(SendCopyData(host.Id(), 12345, data, result, 1000, &error));
  EXPECT_EQ(error.code, 87u);

  // A message is handled when the window answers 1.
  protocol_v1::Message message;
  message.type = L"sync";
  // host answers 1 only for data word 0... it answers dwData + 1, which is 1: handled.
  EXPECT_TRUE(SendMessage(message, host.Id(), guest.Id()));
  // The guest's handler answers 0, so the message is delivered but counts as not handled.
  EXPECT_FALSE(SendMessage(message, guest.Id(), guest.Id()));
  CopyDataEndpoint accepting;
  // Answers 1 only if the block loads as a message, which shows that SendMessage writes what Load
  // can read.
  ASSERT_TRUE(accepting.Open([](std::uint32_t, const CopyData& block) -> std::intptr_t {
    protocol_v1::Message loaded;
    return loaded.Load(block.bytes.data(), block.bytes.size()) ? 1 : 0;
  }));
  EXPECT_TRUE(SendMessage(message, accepting.Id(), guest.Id()));

  // The id is saved first, to address the endpoint after it is closed. The error is then 6, not
  // the 87 given for an unknown sender.
  const std::uint32_t gone = host.Id();
  host.Close();
  EXPECT_FALSE(IsCopyDataWindow(gone));
  EXPECT_FALSE(SendMessage(message, gone, guest.Id(), 1000, &error));
  EXPECT_EQ(error.code, 6u);
}

TEST(CopyDataChannelTest, SocketsOfDeadWindowsAreCleared) {
  std::string folder;
  ASSERT_TRUE(CopyDataFolder(folder));
  // A socket nobody listens on any more.
  const std::string stale = folder + "/0000abcd.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
  // Binding creates the file, and closing the descriptor leaves it behind with no listener.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_FALSE(IsCopyDataWindow(0xabcd));
  // Opening any window clears the folder of dead sockets; the check before it only reported that
  // no window was there.
  CopyDataEndpoint window;
  ASSERT_TRUE(window.Open([](std::uint32_t, const CopyData&) -> std::intptr_t { return 1; }));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + [&] {
    // The file name is the id as eight hex digits, the same form as the stale one above.
    char name[16];
    std::snprintf(name, sizeof name, "%08x.sock", window.Id());
    return std::string(name);
  }()));
  // The folder is the user's alone.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace zm::ipc
