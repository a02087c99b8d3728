/*
 * Checks the functions that read facts about files: existence and size, drive root, version,
 * checksum, UTF-8 text and the markup for showing a path. The tests write small files into the
 * fixture's temporary folder and pass their paths in the wide form that the functions take.
 * Checksums are compared with values computed by zlib from the same bytes. Failure cases get as
 * much attention as results, because several functions return an ordinary-looking value together
 * with a separate sign of success.
 */
#include "Base/Files/FileInfo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "Base/Errors/Exception.h"
#include "Base/Files/NativePath.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

class FileInfoTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return temp_ / name; }
  // P gives the native path for the standard library and the helpers, W the same path for the
  // functions under test.
  String W(const std::string& name) const { return FromNativePath(P(name)); }
  testing::TempFolder temp_;
};

TEST_F(FileInfoTest, PathExists) {
  fs::create_directories(P("dir"));
  WriteBytes(P("file"), "12345");
  bool isFolder = false;
  std::uint64_t size = 0;
  // A folder is found with a trailing slash, too.
  EXPECT_TRUE(SysPathExists((W("dir") + L"/").c_str(), &isFolder, &size));
  EXPECT_TRUE(isFolder);
  EXPECT_TRUE(SysPathExists(W("file").c_str(), &isFolder, &size));
  EXPECT_FALSE(isFolder);
  EXPECT_EQ(size, 5u);
  // Both output pointers may be left out.
  EXPECT_FALSE(SysPathExists(W("missing").c_str()));
  EXPECT_FALSE(SysPathExists(L""));
  // Starts as true, so that the false below can only come from the call.
  bool ok = true;
  EXPECT_EQ(GetFileSize64(W("missing").c_str(), &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetFileSize64(W("file").c_str(), &ok), 5u);
  EXPECT_TRUE(ok);
  std::string shortPath;
  EXPECT_TRUE(GetShortPathUtf8(W("file").c_str(), shortPath));
  EXPECT_EQ(shortPath, P("file"));
  EXPECT_FALSE(GetShortPathUtf8(W("missing").c_str(), shortPath));
}

TEST_F(FileInfoTest, DriveRoot) {
  // The long-path prefix is dropped and the drive letter becomes a capital.
  EXPECT_EQ(GetPathDriveRoot(L"\\\\?\\c:\\Games\\Sorvo"), L"C:\\");
  EXPECT_EQ(GetPathDriveRoot(L"d:\\x"), L"D:\\");
  // The levels that do not exist yet are passed over: the root is the same as that of the existing
  // temporary folder.
  EXPECT_EQ(GetPathDriveRoot(W("not/yet/there")), GetPathDriveRoot(W("")));
  // /proc is a mount of its own, so the root is the mount point and not "/".
  EXPECT_EQ(GetPathDriveRoot(L"/proc/self"), L"/proc");
}

TEST_F(FileInfoTest, VersionInfo) {
  WriteBytes(P("plain"), "no version here");
  EXPECT_EQ(GetFileVersionInfoText(W("plain")), std::make_pair(String(L"unknown"), String()));
  EXPECT_EQ(GetFileVersionInfoText(W("missing")).first, L"unknown");
  const auto program = GetFileVersionInfoText(String(VERSIONED_PROGRAM));
  EXPECT_EQ(program.first, String::Format(L"%d.%d.%d.0", 1, 0, 0));
}

TEST_F(FileInfoTest, ChecksumsAreZlibs) {
  // 3 MiB and 17 bytes, so that reading in 1 MiB blocks ends with a short one.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  WriteBytes(P("data"), data);
  WriteBytes(P("empty"), "");
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  // Called with Z_NULL, zlib returns its start values, 1 for Adler-32 and 0 for CRC-32. These are
  // also the checksums expected of the empty file below.
  const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, Z_NULL, 0), bytes, static_cast<uInt>(data.size())));
  const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), bytes, static_cast<uInt>(data.size())));

  struct Progress {
    int calls = 0;
    float last = 0;
    bool answer = true;
    static bool Callback(void* user, float fraction) {
      auto* self = static_cast<Progress*>(user);
      ++self->calls;
      self->last = fraction;
      return self->answer;
    }
  } progress;
  // Kind 0 is Adler-32 and kind 1 is CRC-32. Without a Progress object no callback is passed
  // either.
  const auto checksum = [](const std::string& path, int kind, std::uint32_t block, Progress* with = nullptr) {
    const ChecksumResult result =
        ComputeFileChecksum(FromNativePath(path).c_str(), kind, block, with ? Progress::Callback : nullptr, with);
    return std::make_pair(result.value, result.outcome);
  };
  using Outcome = ChecksumOutcome;
  EXPECT_EQ(checksum(P("data"), 0, 1, &progress), std::make_pair(adler, Outcome::Computed));
  // Block size 1 gives three full blocks of 1 MiB and one of 17 bytes, with one report after each.
  EXPECT_EQ(progress.calls, 4);
  EXPECT_FLOAT_EQ(progress.last, 1.0f);
  EXPECT_EQ(checksum(P("data"), 1, 2), std::make_pair(crc, Outcome::Computed));

  // Sets the count back to 0. It is still 0 at the aborted run below, as the empty file reports
  // nothing and the calls in between pass no callback.
  progress = Progress();
  EXPECT_EQ(checksum(P("empty"), 0, 2, &progress), std::make_pair(1u, Outcome::Computed));
  EXPECT_EQ(progress.calls, 0);
  EXPECT_EQ(checksum(P("empty"), 1, 2), std::make_pair(0u, Outcome::Computed));

  // Failures keep their values but say what they are: a value alone could
  // pass for a checksum.
  fs::create_directories(P("folder"));
  EXPECT_EQ(checksum(P("data"), 2, 1), std::make_pair(0u, Outcome::BadKind));
  EXPECT_EQ(checksum(P("missing"), 1, 1), std::make_pair(0u, Outcome::OpenFailed));
  EXPECT_EQ(checksum(P("folder"), 1, 1), std::make_pair(0u, Outcome::ReadFailed));  // the CRC of no data
  progress.answer = false;
  // The callback refuses at its first report, so the rest of the file is not read and the value is
  // no partial checksum.
  EXPECT_EQ(checksum(P("data"), 0, 1, &progress), std::make_pair(0xFFFFFFFFu, Outcome::Aborted));
  EXPECT_EQ(progress.calls, 1);
  EXPECT_FALSE(ComputeFileChecksum(W("missing").c_str(), 1, 1, nullptr, nullptr).Computed());
  EXPECT_TRUE(ComputeFileChecksum(W("empty").c_str(), 1, 1, nullptr, nullptr).Computed());
}

TEST_F(FileInfoTest, Utf8Files) {
  // Old content shows that the text is replaced even when the file holds nothing but a byte order
  // mark.
  String text = L"stale";
  WriteBytes(P("bom"), "\xEF\xBB\xBF");
  ReadUtf8File(W("bom"), &text);
  EXPECT_EQ(text, L"");
  // The literal is split because "e" is a hex digit and would otherwise become part of the \x9F
  // escape.
  WriteBytes(P("mixed"), "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xFF!");
  ReadUtf8File(W("mixed"), &text);
  // The invalid byte 0xFF turns into one U+FFFD and the text after it is kept.
  EXPECT_EQ(text, L"Gr\u00FC\u00DFe \uFFFD!");
  // A null target is allowed; the call only has to return without an exception.
  ReadUtf8File(W("mixed"), nullptr);
  try {
    ReadUtf8File(W("missing"), &text);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.What(), L"system error");
    // The cast to a reference throws for any other exception type, which fails the test.
    EXPECT_EQ(dynamic_cast<const SysException&>(e).GetErrorCode(), win32::ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(FileInfoTest, UiPathSpan) {
  EXPECT_EQ(MakeUiPathSpan(L"\\\\?\\C:\\Games"), L"<span class=\"ui-dialog-path\">C:\\Games</span>");
  EXPECT_EQ(MakeUiPathSpan(L"/games/Sorvo"), L"<span class=\"ui-dialog-path\">/games/Sorvo</span>");
}

}  // namespace
}  // namespace zm::utils
