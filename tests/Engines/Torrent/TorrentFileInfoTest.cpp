// What a .torrent file says about a file on disk, without a session.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engines/Torrent/TorrentFileInfo.h"
#include "Platform/Files/FileDescriptor.h"
#include "support/Servers/TorrentSwarm.h"
#include "support/TempFolder.h"

namespace zm::ptp {
namespace {

using zm::testing::MakeTestBytes;
using zm::testing::MakeTorrentFile;
using zm::testing::TempFolder;
using zm::testing::WriteBytes;

// The data is 82,220 bytes long and does not end on a 16 KiB boundary. Changing one bit in the
// first or the last piece shows that the check covers both ends and does not stop at the length.
TEST(TorrentFileInfoTest, AFileMatchesOnlyWithItsLengthAndEveryPiece) {
  TempFolder folder;
  const std::string data = MakeTestBytes(5 * 16 * 1024 + 300, 9);
  const std::string original = (folder.path() / "vol.zmpkg").string();
  const String torrent((folder.path() / "vol.zmpkg.torrent").c_str());
  WriteBytes(original, data);
  MakeTorrentFile(original, torrent.ToUtf8());

  std::string lastPiece = data;
  // Flipping the lowest bit is certain to change the byte while the length stays the same, so only
  // the piece hashes can tell the copies apart.
  lastPiece.back() = static_cast<char>(lastPiece.back() ^ 1);
  std::string firstPiece = data;
  firstPiece[10] = static_cast<char>(firstPiece[10] ^ 1);
  const struct {
    const char* what;
    std::string bytes;
    bool matches;
  } rows[] = {
      {"the same bytes", data, true},
      {"a byte changed in the last piece", lastPiece, false},
      {"a byte changed in the first piece", firstPiece, false},
      {"one byte short", data.substr(0, data.size() - 1), false},
      {"one byte more", data + "x", false},
      {"empty", std::string(), false},
  };
  for (const auto& row : rows) {
    const std::string copy = (folder.path() / "copy").string();
    // All rows reuse one path, so each write must replace the previous contents entirely.
    WriteBytes(copy, row.bytes);
    // Opened anew for each row, after the write; the descriptor closes itself at the end of the
    // row.
    const platform::FileDescriptor file(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(row.matches, FileMatchesTorrentFile(torrent, file.get())) << row.what;
  }

  // The original file does match its own torrent, so the next two refusals can only come from the
  // missing and the unreadable torrent file. The last check turns this round: a good torrent with
  // an invalid descriptor.
  const platform::FileDescriptor file(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(FileMatchesTorrentFile(String((folder.path() / "missing.torrent").c_str()), file.get()));
  WriteBytes((folder.path() / "bad.torrent").string(), "no torrent");
  EXPECT_FALSE(FileMatchesTorrentFile(String((folder.path() / "bad.torrent").c_str()), file.get()));
  EXPECT_FALSE(FileMatchesTorrentFile(torrent, -1));
}

}  // namespace
}  // namespace zm::ptp
