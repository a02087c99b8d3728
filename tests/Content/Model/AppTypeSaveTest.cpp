/*
 * Checks when the content type file app_type.xml is written and what goes into it. Completed parts
 * decide the type to save, the selected or pending chain gives the target, and saving also updates
 * the types held by the model. The tests compare the file byte for byte through Expected. They
 * also cover syncing with known part versions, a model without parts and a path that cannot be
 * written.
 */
#include <gtest/gtest.h>

#include "Base/Errors/Exception.h"
#include "Content/Config/ContentQueries.h"
#include "support/GlobalConfig.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm {
namespace {

class AppTypeSaveTest : public testing::GlobalConfigTest {
 protected:
  std::string SavedFile() { return testing::ReadBytes(folder_ / "app_type.xml"); }
  // Builds the exact file text. An empty target gives a self-closing element, so the two forms
  // differ by more than their content.
  static std::string Expected(const std::string& appType, const std::string& target) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"app_type\" version=\"3.0\">\n    <app_type>" +
           appType + "</app_type>\n    " +
           (target.empty() ? "<switch_to_type/>" : "<switch_to_type>" + target + "</switch_to_type>") +
           "\n</protocol>\n";
  }
};

TEST_F(AppTypeSaveTest, TheTypeOfTheLastCompletedPartWithOne) {
  SelectChain(L"f9");  // launcher, client, locale (install mode: sandbox), sdcontent (full)
  Content& content = Config()->GetContent();
  EXPECT_EQ(content.GetLastAppTypePart(), L"");
  content.SaveAppTypeFile();
  EXPECT_EQ(SavedFile(), Expected("incomplete", "full"));
  // Saving also changes the model: it now holds the same two types as the file.
  EXPECT_EQ(content.GetActiveType(), L"incomplete");
  EXPECT_EQ(content.GetSwitchToType(), L"full");

  Complete({L"launcher", L"client", L"locale"});
  EXPECT_EQ(content.GetAppTypeToSave(), L"incomplete");
  Config()->settings.SetInstallModeEnabled(true);
  // The locale part carries a type only in install mode. The same completed parts therefore give
  // incomplete before the switch and sandbox after it.
  EXPECT_EQ(content.GetLastAppTypePart(), L"locale");
  EXPECT_EQ(content.GetAppTypeToSave(), L"sandbox");
  Config()->settings.SetInstallModeEnabled(false);

  Complete({L"sdcontent"});
  EXPECT_EQ(content.GetAppTypeToSave(), L"full");
  Config()->settings.GetOptions().Insert(utils::MakeIntegrityOption(L"client"));
  // A requested check on client outweighs its completed state, so the type falls from full back to
  // incomplete.
  EXPECT_EQ(content.GetAppTypeToSave(), L"incomplete");
}

TEST_F(AppTypeSaveTest, ThePendingChainsTargetIsSaved) {
  Config()->GetContent().ApplySupportedChains({L"f9", L"h13"}, L"");
  Content& content = Config()->GetContent();
  ASSERT_EQ(content.GetSelectedChainName(), L"f9");
  content.SetPreferredChain(L"h13", false, true);
  content.SaveAppTypeFile();
  EXPECT_EQ(SavedFile(), Expected("incomplete", "high"));
  // The file already names the pending chain's target high, while the model keeps f9's target
  // full.
  EXPECT_EQ(content.GetSwitchToType(), L"full");
  EXPECT_FALSE(utils::IsChainTargetReached(L"f9"));
}

TEST_F(AppTypeSaveTest, SyncTrustsOnlyPartsWithKnownVersions) {
  SelectChain(L"f0");  // launcher, client, content (full)
  Content& content = Config()->GetContent();
  for (const wchar_t* part : {L"launcher", L"client", L"content"}) Config()->SetPartVersion(part, L"1.0");
  content.SetActiveType(L"full");
  content.SetSwitchToType(L"full");
  content.SyncAppTypeFile();
  // Known versions for the three parts justify the type full, so the sync has nothing to correct
  // and writes no file.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "app_type.xml"));
  // A known version does not mark a part as completed. That state is tracked separately.
  EXPECT_FALSE(content.IsPartCompleted(L"launcher"));

  Config()->SetPartVersion(L"client", L"unknown");
  content.SyncAppTypeFile();
  // Without client's version the type full is no longer justified. The sync saves incomplete and
  // keeps the target.
  EXPECT_EQ(SavedFile(), Expected("incomplete", "full"));
  EXPECT_EQ(content.GetActiveType(), L"incomplete");
  EXPECT_FALSE(content.IsPartCompleted(L"launcher"));
}

TEST_F(AppTypeSaveTest, FailuresAndTheUninitialisedState) {
  // No parts selected: a model made without any description.
  auto empty = std::make_shared<utils::LauncherInfo>();
  utils::LauncherInfoSingle::Instance()->Assign(empty);
  // With no parts selected, saving logs a warning and returns without writing.
  Config()->GetContent().SaveAppTypeFile();
  EXPECT_TRUE(log_.Has(L"WARNING:\tTrying to save apptype in uninitialized state.\r\n"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "app_type.xml"));

  Reset();
  SelectChain(L"f0");
  // Puts a folder that is not empty where the file belongs, so the save cannot create or replace
  // it.
  std::filesystem::create_directories(folder_.path() / "app_type.xml" / "blocked");
  try {
    Config()->GetContent().SaveAppTypeFileOrThrow();
    FAIL();
  } catch (const UsrException& e) {
    EXPECT_EQ(e.Message(), L"Save IPC config file");
    EXPECT_EQ(String(e.GetFile()), String((folder_ / "app_type.xml").c_str()));
  }
  // The failure is logged as well as thrown. The match stops after the path, so it does not depend
  // on the rest of the line.
  EXPECT_TRUE(log_.Has(L"ERROR:\tSave IPC config file: path=\"" + String((folder_ / "app_type.xml").c_str()) + L"\""));
}

}  // namespace
}  // namespace zm
