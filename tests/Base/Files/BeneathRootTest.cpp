/*
 * Exercises file operations that take a root folder and a name below it: they must reach plain
 * entries under the root and refuse names or links that lead away from it. The fixture builds a
 * game folder as the root and a sibling folder holding one file. The failure tables run each
 * action through FailureOf, which turns an exception into a comparable string, and
 * ExpectOutsideUntouched then shows that the sibling folder kept its contents.
 */
#include "Base/Files/BeneathRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Base/Files/NativePath.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Every case runs twice: through openat2 and through the component walk
// that stands in for it on older kernels.
class BeneathRootTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    UseComponentWalkForTesting(GetParam());
    fs::create_directories(Game("data"));
    fs::create_directories(Out(""));
    WriteBytes(Out("secret.txt"), "outside");
    WriteBytes(Game("data/inside.txt"), "inside");
  }
  // The switch is set through a free function and not held by the fixture, so it is put back here;
  // otherwise a walk run would carry over into later tests of the process.
  void TearDown() override { UseComponentWalkForTesting(false); }

  std::string Game(const std::string& name) const { return temp_ / "game" / name; }
  std::string Out(const std::string& name) const { return temp_ / "outside" / name; }
  String Root() const { return FromNativePath(temp_ / "game"); }

  // The Windows error and operation text of the failure, or "none".
  static std::string FailureOf(const std::function<void()>& action) {
    // Only SysFOException becomes text. An exception of another type passes through and fails the
    // test.
    try {
      action();
    } catch (const SysFOException& e) {
      return std::to_string(e.GetErrorCode()) + " " + String(e.What()).ToUtf8();
    }
    return "none";
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadBytes(Out("secret.txt")), "outside");
    // Counting the entries also catches a file or folder planted under an unexpected name.
    EXPECT_EQ(std::distance(fs::directory_iterator(Out("")), fs::directory_iterator()), 1);
  }

  testing::TempFolder temp_;
};

std::string ReadAll(const platform::FileDescriptor& fd) {
  std::string bytes;
  char buffer[256];
  // A read may return fewer bytes than asked for, hence the loop. An error ends it just as the end
  // of the file does, so a failed read shows up as missing bytes in the caller's comparison.
  for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

void WriteAll(const platform::FileDescriptor& fd, const std::string& bytes) {
  // ASSERT_EQ needs a function returning void, and its failure leaves only WriteAll, not the
  // calling test.
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

const std::string kLinkRefused = std::to_string(win32::ERROR_CANT_RESOLVE_FILENAME);

TEST_P(BeneathRootTest, ReachesPlainFilesAndFolders) {
  EXPECT_EQ(ReadAll(OpenBeneathForReading(Root(), L"data/inside.txt")), "inside");
  EXPECT_EQ(ReadAll(OpenBeneathForReading(Root(), L"data\\inside.txt")), "inside");  // names from data may use "\"

  CreateFoldersBeneath(Root(), L"new/deeper/deepest");
  CreateFoldersBeneath(Root(), L"new/deeper");  // existing folders are fine
  {
    // The inner block ends the descriptor's life before the file is read back by its path.
    platform::FileDescriptor out = OpenBeneathForWriting(Root(), L"new/deeper/deepest/f.bin");
    WriteAll(out, "written");
  }
  EXPECT_EQ(ReadBytes(Game("new/deeper/deepest/f.bin")), "written");
  {
    // Keep leaves the old bytes in place, and the descriptor can also be read, starting at the
    // first byte.
    platform::FileDescriptor keep = OpenBeneathForWriting(Root(), L"new/deeper/deepest/f.bin", BeneathWrite::Keep);
    EXPECT_EQ(ReadAll(keep), "written");
  }
  // The default mode empties an existing file on opening, even when nothing is written.
  OpenBeneathForWriting(Root(), L"new/deeper/deepest/f.bin");
  EXPECT_EQ(ReadBytes(Game("new/deeper/deepest/f.bin")), "");

  BeneathEntry entry;
  ASSERT_TRUE(QueryBeneath(Root(), L"data/inside.txt", &entry));
  EXPECT_EQ(entry.kind, BeneathKind::File);
  EXPECT_EQ(entry.size, 6);
  ASSERT_TRUE(QueryBeneath(Root(), L"new/deeper", &entry));
  EXPECT_EQ(entry.kind, BeneathKind::Folder);
  // A missing entry or parent is an answer of false here, not an exception as it is when opening
  // for reading.
  EXPECT_FALSE(QueryBeneath(Root(), L"data/missing"));
  EXPECT_FALSE(QueryBeneath(Root(), L"missing/deeper"));
  EXPECT_FALSE(QueryBeneath(Root(), L"data/inside.txt/below"));  // a file on the way

  RenameBeneath(Root(), L"data/inside.txt", L"new/moved.txt");
  EXPECT_EQ(ReadBytes(Game("new/moved.txt")), "inside");
  EXPECT_TRUE(DeleteBeneath(Root(), L"new/moved.txt"));
  // Deleting something already gone, or below a folder that does not exist, returns false and does
  // not throw.
  EXPECT_FALSE(DeleteBeneath(Root(), L"new/moved.txt"));
  EXPECT_FALSE(DeleteBeneath(Root(), L"nowhere/moved.txt"));
  // The file has to go before its folder, since deleting a folder that is not empty fails with
  // 145.
  EXPECT_TRUE(DeleteBeneath(Root(), L"new/deeper/deepest/f.bin"));
  EXPECT_TRUE(DeleteBeneath(Root(), L"new/deeper/deepest"));
  EXPECT_FALSE(fs::exists(Game("new/deeper/deepest")));
}

TEST_P(BeneathRootTest, FailuresCarryTheWindowsErrorAndTheOperation) {
  WriteBytes(Game("data/sub.txt"), "x");
  fs::create_directories(Game("full/inner"));
  const struct {
    const char* what;
    std::function<void()> action;
    // The Windows error number, then the operation. 2 means the last name is missing and 3 a
    // folder on the way to it; 5 is a folder used as a file, 183 a file where a folder is needed,
    // 145 a folder with contents, and 87 a name that is not acceptable at all.
    std::string expected;
  } cases[] = {
      {"missing file", [&] { OpenBeneathForReading(Root(), L"data/none"); }, "2 read file"},
      {"missing folder", [&] { OpenBeneathForReading(Root(), L"none/x"); }, "3 read file"},
      {"folder read as a file", [&] { OpenBeneathForReading(Root(), L"data"); }, "5 read file"},
      {"write into a missing folder", [&] { OpenBeneathForWriting(Root(), L"none/x"); }, "3 copy file"},
      {"write onto a folder", [&] { OpenBeneathForWriting(Root(), L"data"); }, "5 copy file"},
      {"a file in the way of a folder", [&] { CreateFoldersBeneath(Root(), L"data/sub.txt/x"); }, "183 create folder"},
      {"folder not empty", [&] { DeleteBeneath(Root(), L"full"); }, "145 delete folder"},
      {"rename of a missing file", [&] { RenameBeneath(Root(), L"data/none", L"data/other"); }, "2 rename file"},
      {"a name that leaves the root", [&] { OpenBeneathForReading(Root(), L"../outside/secret.txt"); }, "87 read file"},
      {"an absolute name", [&] { DeleteBeneath(Root(), FromNativePath(Out("secret.txt"))); }, "87 delete file"},
      {"an empty name", [&] { CreateFoldersBeneath(Root(), L""); }, "87 create folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.action), c.expected) << c.what;
  ExpectOutsideUntouched();
}

TEST_P(BeneathRootTest, ALinkInTheMiddleIsNeverTraversed) {
  fs::create_directory_symlink(Out(""), Game("data/escape"));   // a link to a folder outside
  // This link leads to a folder under the root and is refused all the same: the rule is about
  // links on the way, not about where they end.
  fs::create_directory_symlink(Game("data"), Game("alias"));    // a link that stays inside
  const struct {
    const char* what;
    std::function<void()> action;
    // The error number is the same for every row, so only the operation varies. A query has no
    // operation text of its own and reports "unknown operation".
    const char* operation;
  } cases[] = {
      {"read", [&] { OpenBeneathForReading(Root(), L"data/escape/secret.txt"); }, "read file"},
      {"write", [&] { OpenBeneathForWriting(Root(), L"data/escape/secret.txt"); }, "copy file"},
      {"new file", [&] { OpenBeneathForWriting(Root(), L"data/escape/planted.txt"); }, "copy file"},
      {"folders", [&] { CreateFoldersBeneath(Root(), L"data/escape/planted/deeper"); }, "create folder"},
      {"delete", [&] { DeleteBeneath(Root(), L"data/escape/secret.txt"); }, "delete file"},
      {"query", [&] { QueryBeneath(Root(), L"data/escape/secret.txt"); }, "unknown operation"},
      {"rename from", [&] { RenameBeneath(Root(), L"data/escape/secret.txt", L"data/got.txt"); }, "rename file"},
      {"rename to", [&] { RenameBeneath(Root(), L"data/inside.txt", L"data/escape/planted.txt"); }, "rename file"},
      {"a link inside the root", [&] { OpenBeneathForReading(Root(), L"alias/inside.txt"); }, "read file"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.action), kLinkRefused + " " + c.operation) << c.what;
  ExpectOutsideUntouched();
  // The refused "rename to" must leave its source where it was.
  EXPECT_EQ(ReadBytes(Game("data/inside.txt")), "inside");
}

TEST_P(BeneathRootTest, ALinkAsTheLastComponentIsTheLinkItself) {
  fs::create_symlink(Out("secret.txt"), Game("data/to-secret"));
  // The target does not exist, so a write that followed this link would create it outside the
  // root.
  fs::create_symlink(Out("not-there.txt"), Game("data/dangling"));
  fs::create_directory_symlink(Out(""), Game("data/to-folder"));

  EXPECT_EQ(FailureOf([&] { OpenBeneathForReading(Root(), L"data/to-secret"); }), kLinkRefused + " read file");
  // A real folder that already exists is accepted silently, but a link to a folder does not count
  // as one.
  EXPECT_EQ(FailureOf([&] { CreateFoldersBeneath(Root(), L"data/to-folder"); }), kLinkRefused + " create folder");
  BeneathEntry entry;
  // Querying describes the link instead of refusing it, unlike opening it for reading.
  ASSERT_TRUE(QueryBeneath(Root(), L"data/to-secret", &entry));
  EXPECT_EQ(entry.kind, BeneathKind::Link);

  // A write replaces the link with a file of its own; the target keeps its bytes.
  WriteAll(OpenBeneathForWriting(Root(), L"data/to-secret"), "new");
  // Keep has no bytes to preserve here, because the link gives way to a new file.
  WriteAll(OpenBeneathForWriting(Root(), L"data/dangling", BeneathWrite::Keep), "new");
  for (const char* name : {"data/to-secret", "data/dangling"}) {
    EXPECT_FALSE(fs::is_symlink(Game(name))) << name;
    EXPECT_EQ(ReadBytes(Game(name)), "new") << name;
  }
  EXPECT_FALSE(fs::exists(Out("not-there.txt")));

  // A rename onto a link replaces the link; a delete removes the link only.
  fs::create_symlink(Out("secret.txt"), Game("data/to-secret-2"));
  // The source is by now the plain file written above, so a plain file must stand at the target
  // name afterwards.
  RenameBeneath(Root(), L"data/to-secret", L"data/to-secret-2");
  EXPECT_FALSE(fs::is_symlink(Game("data/to-secret-2")));
  EXPECT_TRUE(DeleteBeneath(Root(), L"data/to-folder"));
  // symlink_status looks at the entry itself, not at the folder it pointed to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Game("data/to-folder"))));
  ExpectOutsideUntouched();
}

TEST_P(BeneathRootTest, DeleteAndRenameClearReadOnlyMarks) {
  WriteBytes(Game("data/ro.txt"), "x");
  ::chmod(Game("data/ro.txt").c_str(), 0444);
  RenameBeneath(Root(), L"data/ro.txt", L"data/rw.txt");
  struct stat info {};
  ASSERT_EQ(::stat(Game("data/rw.txt").c_str(), &info), 0);
  // Mode 0444 had no owner write bit, so the rename must have added it.
  EXPECT_TRUE(info.st_mode & S_IWUSR);
  fs::create_directories(Game("data/ro-folder"));
  ::chmod(Game("data/ro-folder").c_str(), 0555);
  EXPECT_TRUE(DeleteBeneath(Root(), L"data/ro-folder"));
}

// The parameter reaches SetUp through GetParam: false gives the Openat2 run and true the Walk run.
INSTANTIATE_TEST_SUITE_P(Resolvers, BeneathRootTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
}  // namespace zm::utils
