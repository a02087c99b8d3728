/*
 * Drives the diff engines through their common base class, with real files in a temporary folder
 * and the engine libraries linked into another. Round trips come first, then the tables that turn
 * an engine's own codes into the library's result codes, loading and lookup by name or index, and
 * last what failed, cancelled and cleaned-up runs leave behind. An encode and a decode are given
 * the same base path, to which the engine adds its method name as the extension. Since engines
 * print to stdout, the tests capture it, either to compare the lines or to keep them out of the
 * test log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Engines/Keldiff/DeltaMaxWrapper.h"
#include "Engines/Keldiff/DiffTestFiles.h"
#include "Engines/Keldiff/EngineFactory.h"
#include "Engines/Keldiff/FileNames.h"
#include "Engines/Keldiff/RSyncWrapper.h"
#include "Engines/Keldiff/XDeltaWrapper.h"

namespace {

using keldiff::BaseWrapper;
using zm::testing::CapturedOutput;
using zm::testing::EngineFolder;
using zm::testing::ReadBytes;
using zm::testing::TempFolder;
using zm::testing::Wide;
using zm::testing::WriteBytes;

class EngineWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = zm::testing::RandomBytes(200000, 11);
    // The new file is 5000 bytes longer than the old one, 205000 in all; the moved block and the
    // rewritten runs do not change the length.
    new_ = zm::testing::EditedCopy(old_, 8, 5000, 12);
    WriteBytes(Path("old"), old_);
    WriteBytes(Path("new"), new_);
  }
  std::string Path(const std::string& name) const { return (files_ / name).string(); }
  zm::String WPath(const std::string& name) const { return Wide(files_ / name); }

  // Stdout is captured while the engine is built, because a constructor that cannot load its
  // library prints a line. An unknown method gives a null pointer, so callers must pass a known
  // name before they use the result.
  std::unique_ptr<BaseWrapper> Make(const wchar_t* method) {
    CapturedOutput quiet(STDOUT_FILENO);
    return keldiff::CreateEngine(method, engines_.prefix());
  }

  TempFolder files_;
  EngineFolder engines_;
  std::string old_;
  std::string new_;
};

TEST_F(EngineWrappersTest, EveryMethodDecodesWhatItEncoded) {
  for (const wchar_t* method : {L"rdiff", L"rdiff512", L"rdiff8192", L"xdiff", L"xdiff512", L"bdiff"}) {
    SCOPED_TRACE(zm::String(method).ToUtf8());
    auto encoder = Make(method);
    ASSERT_TRUE(encoder->IsLoaded());
    EXPECT_EQ(encoder->GetMethodName(), method);
    CapturedOutput lines(STDOUT_FILENO);
    const int encoded = encoder->RunEncode(WPath("old"), WPath("new"), WPath("base"));
    // A second engine decodes, so nothing the encoder remembers from its run can help the decode;
    // the two share just the diff file on disk.
    auto decoder = Make(method);
    const int decoded = decoder->RunDecode(WPath("old"), WPath("out"), WPath("base"));
    lines.Take();
    ASSERT_EQ(encoded, 0);
    const zm::String diff = WPath("base") + L"." + method;
    EXPECT_EQ(encoder->GetDiffFile(), diff);
    EXPECT_EQ(encoder->GetDiffSize(), static_cast<int>(std::filesystem::file_size(diff.ToUtf8())));
    // Half of 205000 is 102500 bytes. A diff that merely stored the new file would fail here, so
    // the engine must really have found the old data in it.
    EXPECT_LT(encoder->GetDiffSize(), static_cast<int>(new_.size() / 2));
    EXPECT_EQ(decoded, 0);
    EXPECT_EQ(ReadBytes(Path("out")), new_);
    EXPECT_EQ(decoder->GetOutputFile(), WPath("out"));
    // Removed so that the next method cannot pass on the output of the one before.
    std::filesystem::remove(Path("out"));
  }
}

TEST_F(EngineWrappersTest, EncodeRatiosAndTooLarge) {
  auto engine = Make(L"xdiff");
  ASSERT_EQ(engine->RunEncode(WPath("old"), WPath("new"), WPath("base")), 0);
  const double ratio = static_cast<double>(engine->GetDiffSize()) / static_cast<double>(new_.size());
  EXPECT_DOUBLE_EQ(engine->GetRatio(), ratio);
  // The limit is a percentage and the ratio a fraction: 0.5 is exactly 50 % and still accepted,
  // and the smallest step above it is too large.
  engine->SetRatio(0.5);
  EXPECT_FALSE(engine->IsTooLarge(50));
  engine->SetRatio(0.5000001);
  EXPECT_TRUE(engine->IsTooLarge(50));
}

// Three codes have a meaning of their own: -17712 becomes 506 (stream corrupt), 112 becomes 512
// (no space left) and 12 becomes 502 (out of memory). The other failures here fall to 100, the
// general IO error. After Cancel each failure reads as 1, but a run that ended with 0 still counts
// as done.
TEST(EngineResultMapping, XDeltaMapsFailuresAndACancelledRun) {
  keldiff::xDeltaWrapper engine("-B67108864", L"xdiff");
  const std::pair<int, int> rows[] = {{0, 0},     {-17712, 506}, {112, 512}, {12, 502},
                                      {5, 100},   {250, 100},    {600, 100}, {1, 100}};
  for (const auto& [code, mapped] : rows) EXPECT_EQ(engine.MapResult(code), mapped) << code;
  engine.Cancel();
  for (const auto& [code, mapped] : rows) EXPECT_EQ(engine.MapResult(code), code == 0 ? 0 : 1) << code;
}

TEST(EngineResultMapping, DeltaMaxTable) {
  CapturedOutput quiet(STDOUT_FILENO);
  // The folder does not exist, so no library is loaded; the mapping works without one. The capture
  // above swallows the line the constructor prints about it.
  keldiff::DeltaMaxWrapper engine(L"/nonexistent/");
  // The pairs sit on the edges of the ranges: 205 is still an IO error while 206 and 299 are out
  // of memory, and from 300 on the code is 504. Codes such as -17712 and 112 pass through
  // unchanged.
  const std::pair<int, int> rows[] = {{-2, 1},    {0, 0},     {112, 112}, {113, 100}, {205, 100},
                                      {206, 502}, {299, 502}, {300, 504}, {9999, 504}, {-17712, -17712}};
  for (const auto& [code, mapped] : rows) EXPECT_EQ(engine.MapResult(code), mapped) << code;
}

// The cap keeps 100 out of reach while a decode runs: 1000 of 1000 gives 99, and 999 of 1000 is
// 99.9, cut to 99. A total of zero or less gives 0 instead of a division. The count of 4000000000
// does not fit a signed 32-bit integer and must still come out as 99.
TEST(EngineProgress, DecodePercentIsTruncatedAndNeverAbove99) {
  EXPECT_EQ(keldiff::DecodePercent(50, 100), 50);
  EXPECT_EQ(keldiff::DecodePercent(999, 1000), 99);
  EXPECT_EQ(keldiff::DecodePercent(1000, 1000), 99);
  EXPECT_EQ(keldiff::DecodePercent(4000000000u, 100), 99);
  EXPECT_EQ(keldiff::DecodePercent(5, 0), 0);
  EXPECT_EQ(keldiff::DecodePercent(5, -2), 0);
}

TEST(EngineLoading, MissingLibrariesAndFunctionsAreReported) {
  TempFolder empty;
  const zm::String prefix = Wide(empty.path()) + L"/";
  {
    CapturedOutput lines(STDOUT_FILENO);
    keldiff::rSyncWrapper rsync(prefix, L"rdiff");
    keldiff::DeltaMaxWrapper deltaMax(prefix);
    EXPECT_EQ(lines.Take(), "librsync.dll was not found\nDeltaMax is not loaded\n");
    EXPECT_FALSE(rsync.IsLoaded());
    EXPECT_EQ(rsync.GetLoadError(), 511);
    EXPECT_FALSE(deltaMax.IsLoaded());
    EXPECT_EQ(deltaMax.GetLoadError(), 510);
  }
  // Each library in the other's place: loaded, but without the functions.
  std::filesystem::create_symlink(DELTAMAX_LIBRARY, empty / "librsync.so");
  std::filesystem::create_symlink(RSYNC_LIBRARY, empty / "DeltaMAX.so");
  CapturedOutput lines(STDOUT_FILENO);
  keldiff::rSyncWrapper rsync(prefix, L"rdiff");
  keldiff::DeltaMaxWrapper deltaMax(prefix);
  // The rsync engine tells a missing library from one that lacks its functions, while the DeltaMax
  // engine prints the same line for both.
  EXPECT_EQ(lines.Take(), "rsync was not loaded correctly\nDeltaMax is not loaded\n");
  EXPECT_FALSE(rsync.IsLoaded());
  EXPECT_FALSE(deltaMax.IsLoaded());
}

TEST(EngineLoading, EnginesByNameAndIndex) {
  EngineFolder engines;
  CapturedOutput quiet(STDOUT_FILENO);
  for (const wchar_t* name : {L"bdiff", L"rdiff", L"rdiff512", L"rdiff8192", L"xdiff", L"xdiff512"}) {
    auto engine = keldiff::CreateEngine(name, engines.prefix());
    ASSERT_TRUE(engine) << zm::String(name).ToUtf8();
    EXPECT_EQ(engine->GetMethodName(), name);
    EXPECT_TRUE(engine->IsLoaded());
  }
  // The temporary unique_ptr lives to the end of the full expression, so the engine still exists
  // while dynamic_cast looks at it.
  EXPECT_TRUE(dynamic_cast<keldiff::DeltaMaxWrapper*>(keldiff::CreateEngine(L"bdiff", engines.prefix()).get()));
  EXPECT_TRUE(dynamic_cast<keldiff::rSyncWrapper*>(keldiff::CreateEngine(L"rdiff8192", engines.prefix()).get()));
  EXPECT_TRUE(dynamic_cast<keldiff::xDeltaWrapper*>(keldiff::CreateEngine(L"xdiff512", engines.prefix()).get()));
  // Names are matched exactly, with case and block size: "XDIFF" and "rdiff1024" are unknown.
  // "kelfc" is refused too, since a full copy needs no engine.
  for (const wchar_t* name : {L"zip", L"XDIFF", L"kelfc", L"", L"rdiff1024"}) {
    EXPECT_FALSE(keldiff::CreateEngine(name, engines.prefix())) << zm::String(name).ToUtf8();
  }
  EXPECT_EQ(keldiff::CreateEngineByIndex(engines.prefix(), 0)->GetMethodName(), L"rdiff");
  EXPECT_EQ(keldiff::CreateEngineByIndex(engines.prefix(), 1)->GetMethodName(), L"xdiff");
  EXPECT_FALSE(keldiff::CreateEngineByIndex(engines.prefix(), 2));
  EXPECT_FALSE(keldiff::CreateEngineByIndex(engines.prefix(), -1));
}

TEST(DeltaMaxCallbacks, ProgressLinesEveryTwentyPercentAndMessageTexts) {
  CapturedOutput lines(STDOUT_FILENO);
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnProgress(40.0, nullptr));
  EXPECT_EQ(BaseWrapper::GetDeltaMaxProgress(), 40);
  // Stored, cut to 41, but not printed: the captured text goes straight from 40 to 60.25.
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnProgress(41.5, nullptr));
  EXPECT_EQ(BaseWrapper::GetDeltaMaxProgress(), 41);
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnProgress(60.25, nullptr));
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnMessage(14, nullptr));
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnMessage(5, nullptr));
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnMessage(24, nullptr));
  EXPECT_TRUE(keldiff::DeltaMaxWrapper::OnMessage(25, nullptr));
  EXPECT_EQ(lines.Take(),
            "Progress: 40 %\nProgress: 60.25 %\n--Message: Done.\n"
            "--Message: DELTAMAX_MSG_ENCODE_ENCODING_EMPTY_TARGET_FILE\n--Message: Done.\n--Message: \n");
  EXPECT_STREQ(keldiff::DeltaMaxWrapper::MessageText(15), L"Preparing to decode.");
  EXPECT_STREQ(keldiff::DeltaMaxWrapper::MessageText(-1), L"");
  // The progress is static and so shared by the whole process; it is put back to 0 for whatever
  // test runs next.
  BaseWrapper::SetDeltaMaxProgress(0);
}

TEST_F(EngineWrappersTest, AnXDeltaEncodeOfAnUnreadableFileIsAnIoErrorWithoutADiff) {
  auto engine = Make(L"xdiff");
  EXPECT_EQ(engine->RunEncode(WPath("old"), WPath("missing"), WPath("base")), 100);
  EXPECT_EQ(engine->GetDiffFile(), L"");
  EXPECT_FALSE(std::filesystem::exists(Path("base.xdiff")));
  engine = Make(L"xdiff");
  EXPECT_EQ(engine->RunEncode(WPath("missing"), WPath("new"), WPath("base")), 100);
}

TEST_F(EngineWrappersTest, AnRsyncEncodeFromAnEmptySourceIs200AndItsDiffIsCleanedUp) {
  WriteBytes(Path("empty"), "");
  auto engine = Make(L"rdiff");
  // Unlike the failed xdelta encode, this one leaves its diff file and keeps its name, so the
  // caller has to call DeleteTempFiles to be rid of it.
  EXPECT_EQ(engine->RunEncode(WPath("empty"), WPath("new"), WPath("base")), 200);
  EXPECT_EQ(engine->GetDiffFile(), WPath("base.rdiff"));
  EXPECT_TRUE(std::filesystem::exists(Path("base.rdiff")));
  engine->DeleteTempFiles(false);
  EXPECT_FALSE(std::filesystem::exists(Path("base.rdiff")));
  EXPECT_FALSE(std::filesystem::exists(Path("base.rdiff.sig")));
}

TEST_F(EngineWrappersTest, AKeptRsyncDiffIsAnRdiffFileWithoutItsSignature) {
  auto engine = Make(L"rdiff512");
  ASSERT_EQ(engine->RunEncode(WPath("old"), WPath("new"), WPath("base")), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("base.rdiff512.sig")));
  // Keeping the diff renames it from base.rdiff512 to base.rdiff. The block size matters to the
  // signature, not to the delta, so the plain rdiff engine can decode it below. The signature goes
  // in either case.
  engine->DeleteTempFiles(true);
  EXPECT_TRUE(std::filesystem::exists(Path("base.rdiff")));
  EXPECT_FALSE(std::filesystem::exists(Path("base.rdiff512")));
  EXPECT_FALSE(std::filesystem::exists(Path("base.rdiff512.sig")));
  auto decoder = Make(L"rdiff");
  EXPECT_EQ(decoder->RunDecode(WPath("old"), WPath("out"), WPath("base")), 0);
  EXPECT_EQ(ReadBytes(Path("out")), new_);
}

// Cancel is called before the decode starts and still holds once it runs: rsync and xdelta return
// 1. The DeltaMax decode finishes with 0 all the same, while its encode, tried last, does report
// 1.
TEST_F(EngineWrappersTest, CancelledEnginesAndTheDeltaMaxDecodeThatIgnoresIt) {
  for (const wchar_t* method : {L"rdiff", L"xdiff", L"bdiff"}) {
    auto encoder = Make(method);
    ASSERT_EQ(encoder->RunEncode(WPath("old"), WPath("new"), WPath("base")), 0);
    auto decoder = Make(method);
    decoder->Cancel();
    CapturedOutput lines(STDOUT_FILENO);
    const int result = decoder->RunDecode(WPath("old"), WPath("out"), WPath("base"));
    lines.Take();
    EXPECT_EQ(result, zm::String(method) == L"bdiff" ? 0 : 1) << zm::String(method).ToUtf8();
  }
  // A DeltaMAX encode after a cancel is cancelled, whatever the library did.
  auto encoder = Make(L"bdiff");
  encoder->Cancel();
  CapturedOutput lines(STDOUT_FILENO);
  EXPECT_EQ(encoder->RunEncode(WPath("old"), WPath("new"), WPath("base")), 1);
}

TEST_F(EngineWrappersTest, FailedDecodesMapToTheTable) {
  auto xdelta = Make(L"xdiff");
  ASSERT_EQ(xdelta->RunEncode(WPath("old"), WPath("new"), WPath("base")), 0);
  // A plain VCDIFF file is no DeltaMAX diff; garbage is no VCDIFF or rsync diff.
  std::filesystem::copy_file(Path("base.xdiff"), Path("base.bdiff"));
  WriteBytes(Path("base.rdiff"), "garbage, not a delta");
  CapturedOutput lines(STDOUT_FILENO);
  EXPECT_EQ(Make(L"bdiff")->RunDecode(WPath("old"), WPath("out"), WPath("base")), 504);
  EXPECT_EQ(Make(L"rdiff")->RunDecode(WPath("old"), WPath("out"), WPath("base")), 504);
  EXPECT_EQ(Make(L"xdiff")->RunDecode(WPath("new"), WPath("out"), WPath("missing")), 100);
  // The wrong source has the same length as the right one, so its contents alone give it away, and
  // the result is 506.
  WriteBytes(Path("other"), zm::testing::RandomBytes(old_.size(), 99));
  EXPECT_EQ(Make(L"xdiff")->RunDecode(WPath("other"), WPath("out"), WPath("base")), 506);
  // The diffs for this line and the next are the bad ones from above, which gave 504 with a
  // readable source. The missing source is therefore reported ahead of the bad diff: as 202 by
  // rsync and as plain 100 by DeltaMax.
  EXPECT_EQ(Make(L"rdiff")->RunDecode(WPath("missing"), WPath("out"), WPath("base")), 202);
  EXPECT_EQ(Make(L"bdiff")->RunDecode(WPath("missing"), WPath("out"), WPath("base")), 100);
  lines.Take();
}

// The extension is what follows the last dot. A name without a dot is returned whole by both
// functions, so equal results mean there was no extension. A missing file has size 0, the same as
// an empty one. Sizes are signed 32-bit: 2147483648 bytes is one more than fits and reads as -1.
TEST(EngineFileNames, ExtensionsAndSizes) {
  EXPECT_EQ(keldiff::GetExtension(L"/a/b.c.xdiff"), L"xdiff");
  EXPECT_EQ(keldiff::StripExtension(L"/a/b.c.xdiff"), L"/a/b.c");
  EXPECT_EQ(keldiff::GetExtension(L"noext"), L"noext");
  EXPECT_EQ(keldiff::StripExtension(L"noext"), L"noext");
  EXPECT_EQ(keldiff::GetExtension(L"trailing."), L"");
  TempFolder folder;
  WriteBytes((folder / "f").string(), std::string(1234, 'x'));
  EXPECT_EQ(keldiff::GetFileSize(Wide(folder / "f")), 1234);
  EXPECT_EQ(keldiff::GetFileSize(Wide(folder / "missing")), 0);
  // 2 GiB and more read as -1 (a sparse file takes no room).
  std::filesystem::resize_file(folder / "f", 1ull << 31);
  EXPECT_EQ(keldiff::GetFileSize(Wide(folder / "f")), -1);
}

}  // namespace
