// The diff library against the standard tools, and its exported interface
// as a program that ships beside it uses it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engines/Keldiff/DiffTestFiles.h"
#include "Engines/Keldiff/Keldiff.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "support/Processes/ChildProcess.h"

namespace {

using zm::testing::CapturedOutput;
using zm::testing::EngineFolder;
using zm::testing::ReadBytes;
using zm::testing::RunTool;
using zm::testing::TempFolder;
using zm::testing::Wide;
using zm::testing::WriteBytes;

// Holds an old and a new file, a folder with both engine libraries and one diff object from the
// exported interface. The tests make a diff on one side, with the standard tool or with the
// library, and apply it on the other.
class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three 16 MiB windows and more in xdelta3's terms, with a moved block.
    old_ = zm::testing::RandomBytes(3u << 20, 31);
    // The new file has 200 runs of 32 bytes rewritten, an eighth of its data moved to the end and
    // 300000 random bytes appended that the old file does not contain.
    new_ = zm::testing::EditedCopy(old_, 200, 300000, 32);
    WriteBytes(Path("old"), old_);
    WriteBytes(Path("new"), new_);
    diffs_ = getKeldiff();
    // The prefix is a temporary string, so the pointer is good for this call alone. It ends in the
    // separator, because library names are put right after it.
    diffs_->SetLibraryFolder(engines_.prefix().c_str());
  }
  // The object came from getKeldiff and must go back through releaseKelDiff, not through delete.
  void TearDown() override { releaseKelDiff(diffs_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::wstring WPath(const std::string& name) const { return Wide(folder_ / name); }

  // The extension of diff picks the engine, so the files the tools write must be named to match,
  // as t.xdiff or t.rdiff.
  int Apply(const std::string& diff, const std::string& output) {
    return diffs_->DecodeQuiet(WPath("old").c_str(), WPath(output).c_str(), WPath(diff).c_str());
  }
  // Mode 0 makes an rsync diff and mode 1 an xdelta diff. The path "ours" has no extension; the
  // library adds it, giving ours.rdiff or ours.xdiff. The last three arguments after the mode are
  // one candidate, no output lines and a limit of 50 % of the target.
  int EncodeWith(int mode) {
    CapturedOutput quiet(STDOUT_FILENO);
    return diffs_->Encode(WPath("old").c_str(), WPath("new").c_str(), WPath("ours").c_str(), mode, 1, 0, 50);
  }

  TempFolder folder_;
  EngineFolder engines_;
  keldiff::keldiffInterface* diffs_ = nullptr;
  std::string old_;
  std::string new_;
};

TEST_F(InteropTest, DiffsOfTheXDelta3ToolApply) {
  for (const char* level : {"-0", "-3"}) {
    ASSERT_EQ(RunTool({"xdelta3", "-e", level, "-S", "none", "-f", "-s", Path("old"), Path("new"), Path("t.xdiff")}),
              0);
    EXPECT_EQ(Apply("t.xdiff", "out"), 0) << level;
    EXPECT_EQ(ReadBytes(Path("out")), new_) << level;
    std::filesystem::remove(Path("out"));
  }
  // The tool's default secondary compression is not built in: refused, and
  // the old file stays.
  ASSERT_EQ(RunTool({"xdelta3", "-e", "-f", "-s", Path("old"), Path("new"), Path("lzma.xdiff")}), 0);
  // The refused decode must leave this text alone, which shows that the target is not touched
  // before a decode has succeeded.
  WriteBytes(Path("out"), "old target");
  CapturedOutput errors(STDERR_FILENO);
  EXPECT_EQ(Apply("lzma.xdiff", "out"), 100);
  EXPECT_NE(errors.Take().find("unavailable secondary compressor: LZMA"), std::string::npos);
  EXPECT_EQ(ReadBytes(Path("out")), "old target");
}

TEST_F(InteropTest, TheWindowChecksumRejectsAChangedDiffOrSource) {
  ASSERT_EQ(RunTool({"xdelta3", "-e", "-0", "-S", "none", "-f", "-s", Path("old"), Path("new"), Path("t.xdiff")}), 0);
  // A byte of the new data, which the tool's diff holds as it is: the
  // instructions stay valid and only the checksum tells.
  std::string changedDiff = ReadBytes(Path("t.xdiff"));
  // These 64 bytes start 1000 before the end, inside the appended random data. No match for them
  // exists in the old file, so the diff has to carry them literally and a search finds them there.
  const std::size_t added = changedDiff.find(new_.substr(new_.size() - 1000, 64));
  ASSERT_NE(added, std::string::npos);
  changedDiff[added + 10] = static_cast<char>(~changedDiff[added + 10]);
  WriteBytes(Path("changed.xdiff"), changedDiff);
  // One byte of the source that the diff copies from.
  std::string changedSource = old_;
  changedSource[old_.size() / 2] = static_cast<char>(~changedSource[old_.size() / 2]);
  WriteBytes(Path("changed-old"), changedSource);

  struct Case {
    const char* source;
    const char* diff;
  };
  // The first case pairs the right source with a changed diff, the second a changed source with
  // the right diff. Both end in the same checksum error.
  for (const Case& c : {Case{"old", "changed.xdiff"}, Case{"changed-old", "t.xdiff"}}) {
    // Written afresh for each case, so the check after the decode sees what this decode did.
    WriteBytes(Path("out"), "old target");
    CapturedOutput errors(STDERR_FILENO);
    EXPECT_EQ(diffs_->DecodeQuiet(WPath(c.source).c_str(), WPath("out").c_str(), WPath(c.diff).c_str()),
              keldiff::kResultCorrupt)
        << c.source << " " << c.diff;
    EXPECT_NE(errors.Take().find("target window checksum mismatch"), std::string::npos) << c.source << " " << c.diff;
    EXPECT_EQ(ReadBytes(Path("out")), "old target");
    // The tool agrees.
    EXPECT_NE(RunTool({"xdelta3", "-d", "-f", "-s", Path(c.source), Path(c.diff), Path("tool-out")}), 0);
  }
}

TEST_F(InteropTest, OurXDeltaDiffsApplyWithTheTool) {
  ASSERT_EQ(EncodeWith(1), 0);
  ASSERT_EQ(RunTool({"xdelta3", "-d", "-f", "-s", Path("old"), Path("ours.xdiff"), Path("out")}), 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
}

TEST_F(InteropTest, DiffsOfTheRdiffToolApply) {
  // The signature kind does not change the delta format.
  const std::vector<std::vector<std::string>> signatures{
      {"rdiff", "signature", "-b", "2048", "-S", "8", "-H", "md4", "-R", "rollsum", Path("old"), Path("sig")},
      {"rdiff", "signature", Path("old"), Path("sig")},
  };
  for (const auto& signature : signatures) {
    // Both files are removed first, so the second round cannot pass on the signature or delta of
    // the first.
    std::filesystem::remove(Path("sig"));
    std::filesystem::remove(Path("t.rdiff"));
    ASSERT_EQ(RunTool(signature), 0);
    ASSERT_EQ(RunTool({"rdiff", "delta", Path("sig"), Path("new"), Path("t.rdiff")}), 0);
    EXPECT_EQ(Apply("t.rdiff", "out"), 0);
    EXPECT_EQ(ReadBytes(Path("out")), new_);
  }
}

TEST_F(InteropTest, OurRsyncDiffsApplyWithTheTool) {
  ASSERT_EQ(EncodeWith(0), 0);
  // The signature is needed just while the delta is made; a finished encode has removed it.
  EXPECT_FALSE(std::filesystem::exists(Path("ours.rdiff.sig")));
  ASSERT_EQ(RunTool({"rdiff", "patch", Path("old"), Path("ours.rdiff"), Path("out")}), 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
}

TEST(ExportedInterface, TablesAndVersions) {
  int count = 0;
  const wchar_t* const* extensions = getValidDecodeExtList(&count);
  // The order of this table is part of the exported interface: a caller reads it by index, up to
  // the count. The last entry, "kelfc", is the full copy, which is decoded without an engine.
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(extensions[0], L"rdiff");
  EXPECT_STREQ(extensions[1], L"bdiff");
  EXPECT_STREQ(extensions[2], L"xdiff");
  EXPECT_STREQ(extensions[3], L"xdiff512");
  EXPECT_STREQ(extensions[4], L"kelfc");
  EXPECT_EQ(getMajorVersion(), 7);
  EXPECT_EQ(getMinorVersion(), 9);
  // Objects are independent.
  keldiff::keldiffInterface* first = getKeldiff();
  keldiff::keldiffInterface* second = getKeldiff();
  EXPECT_NE(first, second);
  releaseKelDiff(first);
  releaseKelDiff(second);
}

TEST(ExportedInterface, AnInstalledProgramFindsTheLibrariesBesideIt) {
  TempFolder folder;
  const std::string old = zm::testing::RandomBytes(100000, 41);
  const std::string changed = zm::testing::EditedCopy(old, 5, 1000, 42);
  WriteBytes((folder / "old").string(), old);
  WriteBytes((folder / "new").string(), changed);
  ASSERT_EQ(RunTool({"rdiff", "signature", (folder / "old").string(), (folder / "sig").string()}), 0);
  ASSERT_EQ(RunTool({"rdiff", "delta", (folder / "sig").string(), (folder / "new").string(),
                     (folder / "d.rdiff").string()}),
            0);
  // Runs the probe program as a separate process on one diff and returns its lines. Reading stops
  // at the first empty line, so a blank line in the output would end the text early; Wait then
  // collects the process.
  auto probe = [&](const char* diff) {
    zm::testing::ChildProcess child({KELDIFF_PROBE, (folder / "old").string(), (folder / "out").string(),
                                     (folder / diff).string()});
    std::string lines;
    for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) lines += line + "\n";
    child.Wait();
    return lines;
  };
  EXPECT_EQ(probe("d.rdiff"), "0 Completed successfully\n");
  EXPECT_EQ(ReadBytes((folder / "out").string()), changed);
  // The DeltaMAX stand-in is not part of an installation.
  WriteBytes((folder / "d.bdiff").string(), "anything");
  // The first line comes from the engine, which prints it when its library cannot be loaded. The
  // second is the result code, 510, with its error text.
  EXPECT_EQ(probe("d.bdiff"), "DeltaMax is not loaded\n510 DeltaMAX.dll wasn't loaded correctly, it's probably missing\n");
}

}  // namespace
