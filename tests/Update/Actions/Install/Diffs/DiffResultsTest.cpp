/*
 * Checks how a diff library's result codes are sorted into classes, turned into retry or skip
 * decisions, worded for alerts and logged. The first two tests are tables run through functions
 * that depend only on their arguments. The third needs a real library object that has already
 * tried a decode. The last two start a log capture, send alerts and compare the captured lines,
 * the final one also reading the alert back from the queue.
 */
#include "Update/Actions/Install/Diffs/DiffResults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/Errors/Exception.h"
#include "Engines/Keldiff/KeldiffObject.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Foundation/AlertQueue.h"
#include "Update/Actions/Install/Steps/InstallAlertSink.h"
#include "support/LogCapture.h"

namespace {

TEST(DiffResults, CodeClassesAreHalfOpenRanges) {
  struct Row {
    int code;
    bool some, source, destination, diff;
  };
  // The rows sit on both sides of each bound: 199 is still in the first class while 200 is a
  // source error, and 499 is a diff error while 500 is in no class. Zero and negative codes are in
  // none either.
  const Row rows[] = {
      {99, false, false, false, false},  {100, true, false, false, false}, {199, true, false, false, false},
      {200, false, true, false, false},  {299, false, true, false, false}, {300, false, false, true, false},
      {399, false, false, true, false},  {400, false, false, false, true}, {499, false, false, false, true},
      {500, false, false, false, false}, {-1, false, false, false, false}, {0, false, false, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(zm::IsSomeFileError(row.code), row.some) << row.code;
    EXPECT_EQ(zm::IsSourceFileError(row.code), row.source) << row.code;
    EXPECT_EQ(zm::IsDestinationFileError(row.code), row.destination) << row.code;
    EXPECT_EQ(zm::IsDiffFileError(row.code), row.diff) << row.code;
    // The wider check must equal the union of the four classes, so its expected value is derived
    // from the row: true from 100 to 499 and false for 99 and 500.
    EXPECT_EQ(zm::IsFileAccessError(row.code), row.some || row.source || row.destination || row.diff) << row.code;
  }
}

TEST(DiffResults, RetryAndSkipRules) {
  struct Row {
    const wchar_t* extension;
    bool sourceExists;
    int code;
    bool retry;
    bool skippable;
  };
  // Retry and skip are separate answers, not opposites: ".kelfc" with 509 expects both. For
  // ".bdiff" with 202 the source file decides, giving retry if it exists and skip if not. The dot
  // counts, as "kelfc" with 509 expects no retry.
  const Row rows[] = {
      {L".bdiff", true, 202, true, false},   {L".bdiff", false, 202, false, true},
      {L".bdiff", true, 506, false, true},   {L".kelfc", false, 509, true, true},
      {L".bdiff", true, 100, true, false},   {L".bdiff", true, 499, true, false},
      {L".bdiff", true, 500, false, true},   {L".bdiff", false, 300, false, true},
      {L".kelfc", true, 100, true, true},    {L".xdiff", true, 0, false, true},
      {L".kelfc", true, 0, false, true},     {L"kelfc", false, 509, false, true},
      {L"kelfc", true, 100, true, false},    {L".rdiff", true, 1, false, true},
  };
  for (const Row& row : rows) {
    const std::string label = zm::String(row.extension).ToUtf8() + " " + std::to_string(row.code);
    EXPECT_EQ(zm::ShouldRetryDiff(row.extension, row.sourceExists, row.code), row.retry) << label;
    EXPECT_EQ(zm::IsDiffFailureSkippable(row.extension, row.sourceExists, row.code), row.skippable) << label;
  }
}

TEST(DiffResults, ErrorTextsForTheInstallAlerts) {
  keldiff::keldiffobj library;
  // Must come before the text checks: the 202 text quotes /game/old, a path that only this call
  // gives the object.
  library.Decode(L"/game/old", L"/game/new", L"/patch/new.xyz", 0);
  EXPECT_EQ(zm::GetDiffErrorText(library, L".kelfc", 100), L"IO error");
  EXPECT_EQ(zm::GetDiffErrorText(library, L".bdiff", 100), L"IO error");
  // Code 509 is worded by extension: ".kelfc" reports a failed rename, while "kelfc" without the
  // dot gets the general text.
  EXPECT_EQ(zm::GetDiffErrorText(library, L".kelfc", 509), L"IO error - failed kelfc file rename");
  EXPECT_EQ(zm::GetDiffErrorText(library, L"kelfc", 509), L"Unknown diff method, or diff file not found");
  EXPECT_EQ(zm::GetDiffErrorText(library, L".bdiff", 510),
            L"DeltaMAX.dll wasn't loaded correctly, it's probably missing");
  EXPECT_EQ(zm::GetDiffErrorText(library, L".rdiff", 202),
            L"Error opening source file ( /game/old ) : No such file or directory\n");
}

TEST(DiffResults, InstallAndUpdaterAlertsAreLoggedAsErrors) {
  zm::testing::LogCapture log;
  zm::LogInstallAlert(install_patch_bindiff_apply_error(nullptr, L"data/a.bin", L"stream corrupt"));
  zm::LogInstallAlert(install_patch_bindiff_init_error(nullptr, L"no library"));
  // The pointer serves only as a number, shown as "id = 7" in the line. It refers to no object and
  // must not be dereferenced.
  zm::LogUpdaterAlert(updater_inner_error(reinterpret_cast<void*>(7), L"zm_x_patch.dll", L"first", L"second"));
  // The install action's own failures are posted and logged the same way.
  zm::LogInstallAlert(zm::UsrException(L"Unknown error", ZM_HERE));
  const auto lines = log.Lines();
  // Stops the test on a wrong count, since the indexing below would otherwise run past the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(L"ERROR:\tapply bin-diffs. what: stream corrupt. msg: name=\"data/a.bin\""),
            std::wstring::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(L"ERROR:\tapply bin-diffs. what: bin-diff library initialization error. msg: no library"),
            std::wstring::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(L"ERROR:\tpost-update process(id = 7). what: updater's inner error, "
                          L"msg: name=\"zm_x_patch.dll\" (first : second)"),
            std::wstring::npos)
      << lines[2];
  EXPECT_NE(lines[3].find(L"ERROR:\tapply bin-diffs. what: unexpected error. msg: Unknown error"), std::wstring::npos)
      << lines[3];
}

// The install steps' sink writes that line once per alert and posts the alert.
TEST(DiffResults, TheInstallSinkLogsThroughTheSameLine) {
  zm::testing::LogCapture log;
  // The test keeps its own share of the queue so that it can pop what the sink posted.
  auto queue = std::make_shared<AlertQueue>();
  InstallAlertSink sink(queue, L"client");
  sink.PostLogged(install_patch_bindiff_init_error(nullptr, L"no library"));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"ERROR:\tapply bin-diffs. what: bin-diff library initialization error. msg: no library"),
            std::wstring::npos)
      << lines[0];
  const zm::AlertPtr posted = queue->Pop();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->Message(), L"no library");
  // A second pop must come back empty, which shows that the alert was posted once.
  EXPECT_FALSE(queue->Pop());
}

}  // namespace
