/*
 * Asks questions about the parts of the selected chain: what kind a part is, whether it is ready,
 * whether its integrity check is requested and how far an installation has come. SetUp selects a
 * chain with known parts, and the tests then change options, completed parts or the active type
 * and ask again. Answers depend on that shared state, so the order of steps within a test matters.
 */
#include "Content/Config/ContentQueries.h"

#include <gtest/gtest.h>

#include "support/GlobalConfig.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm::utils {
namespace {

class ContentQueriesTest : public testing::GlobalConfigTest {
 protected:
  // The base has to set up the configuration before a chain and a language can be chosen in it.
  void SetUp() override {
    GlobalConfigTest::SetUp();
    SelectChain(L"f4");  // launcher, locale, client (app_type full)
    Config()->settings.SetLang(L"de");
  }
};

TEST_F(ContentQueriesTest, PartQuestions) {
  EXPECT_TRUE(IsSystemPart(L"launcher"));
  EXPECT_TRUE(PartHasLang(L"locale"));
  EXPECT_TRUE(IsStatsPart(L"client"));
  EXPECT_FALSE(IsStatsPart(L"launcher"));
  // A part that depends on the language gets it as a suffix of its work folder, locale_de, while
  // client has none.
  EXPECT_EQ(GetPartWorkFolder(L"locale"), String(folder_.path().c_str()) + L"/UpdatesData/locale_de/");
  EXPECT_EQ(GetPartWorkFolder(L"client"), String(folder_.path().c_str()) + L"/UpdatesData/client/");
  EXPECT_EQ(CountAppTypeParts(), 1);
  // "content" is listed although f4 does not contain it, so the answer covers the declared parts
  // and not just the current chain.
  EXPECT_EQ(GetLangDependentParts(), (std::vector<String>{L"content", L"locale"}));
  EXPECT_EQ(GetAvailableChainNames(), std::vector<String>{L"f4"});
  String chain = L"f4";
  // Changes its argument in place; f4 has no older name and comes back as it was.
  MapChainToLegacyContent(chain);
  EXPECT_EQ(chain, L"f4");
}

TEST_F(ContentQueriesTest, IntegrityRequestsAndReadiness) {
  EXPECT_FALSE(IsIntegrityRequestedForPart(L"client"));
  // The started option is enough by itself to count as a request.
  AddOption(MakeIntegrityStartedOption(L"client"));
  EXPECT_TRUE(IsIntegrityStartedForPart(L"client"));
  EXPECT_TRUE(IsIntegrityRequestedForPart(L"client"));
  AddOption(MakeIntegrityOption(L"launcher"));
  EXPECT_FALSE(IsIntegrityRequestedForPart(L"launcher"));  // no integrity flag
  Config()->settings.GetOptions().Remove(MakeIntegrityStartedOption(L"client"));

  Complete({L"launcher", L"locale", L"client"});
  EXPECT_TRUE(IsPartReady(L"client"));
  EXPECT_TRUE(Config()->GetContent().IsChainCompleted());
  // The option concerns locale, yet client is no longer ready: it comes later in the chain, and a
  // part waits for those before it.
  AddOption(MakeIntegrityOption(L"locale"));
  EXPECT_FALSE(IsPartReady(L"client"));
  EXPECT_FALSE(Config()->GetContent().IsChainCompleted());
  EXPECT_FALSE(IsPartReady(L"content"));  // not in the chain
}

TEST_F(ContentQueriesTest, RestoringProgressFromTheSavedType) {
  Content& content = Config()->GetContent();
  // "full" is the type of client, the third part, so the restored index is 2 and everything up to
  // it counts as completed.
  content.SetActiveType(L"full");
  EXPECT_TRUE(content.RestoreProgressFromActiveType());
  EXPECT_EQ(content.GetCurrentPartIndex(), 2);
  EXPECT_TRUE(content.IsForceCompleted());
  for (const wchar_t* part : {L"launcher", L"locale", L"client"}) EXPECT_TRUE(content.IsPartCompleted(part));
  // These types name no finished stage. Running after the successful restore, the loop also shows
  // that the earlier progress is wiped.
  for (const wchar_t* type : {L"incomplete", L""}) {
    content.SetActiveType(type);
    EXPECT_FALSE(content.RestoreProgressFromActiveType());
    EXPECT_EQ(content.GetCurrentPartIndex(), 0);
    EXPECT_FALSE(content.IsForceCompleted());
    EXPECT_FALSE(content.IsPartCompleted(L"launcher"));
  }
}

TEST_F(ContentQueriesTest, ActiveTypeAheadOfPart) {
  SelectChain(L"f10");  // launcher, client, locale (sandbox), sdcontent (full)
  Content& content = Config()->GetContent();
  content.SetActiveType(L"full");
  // The active type belongs to a later part than locale, whose own type is sandbox. A part whose
  // type equals the active one, like sdcontent below, is not behind it.
  EXPECT_TRUE(IsActiveTypeAheadOfPart(L"locale"));
  EXPECT_FALSE(IsActiveTypeAheadOfPart(L"sdcontent"));
  EXPECT_FALSE(IsActiveTypeAheadOfPart(L"client"));  // no type of its own
  content.SetActiveType(L"sandbox");
  EXPECT_FALSE(IsActiveTypeAheadOfPart(L"sdcontent"));
}

TEST_F(ContentQueriesTest, IntegrityOptionChecks) {
  String error;
  // The last argument selects how strict the check is: false asks only for a declared part name,
  // true also requires the part to be in an available chain and to support integrity checks.
  EXPECT_TRUE(ValidateIntegrityOption(L"integrity_default_client", error, false));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(ValidateIntegrityOption(L"integrity_ghost", error, false));
  EXPECT_EQ(error, L"'ghost' is not declarated as a part name");
  EXPECT_FALSE(ValidateIntegrityStartedOption(L"integrity_client", error, false));
  EXPECT_EQ(error, L"'integrity_client' is not an integrity started option");
  EXPECT_FALSE(ValidateIntegrityOption(L"client", error, false));
  EXPECT_EQ(error, L"'client' is not an integrity option");
  // sdcontent is a declared part but belongs to f10, not to the f4 chain selected in SetUp.
  EXPECT_FALSE(ValidateIntegrityOption(L"integrity_sdcontent", error, true));
  EXPECT_EQ(error, L"'sdcontent' is not found in available chains");
  EXPECT_FALSE(ValidateIntegrityOption(L"integrity_launcher", error, true));
  EXPECT_EQ(error, L"'launcher' is not an integrity supported part name");
  EXPECT_TRUE(ValidateIntegrityStartedOption(L"integrity_locale_started", error, true));
}

TEST_F(ContentQueriesTest, RecoveryEntry) {
  EXPECT_TRUE(HasIntegrityParts());
  // Having parts that support integrity checks is not enough; the display setting must be on as
  // well.
  EXPECT_FALSE(IsRecoveryAvailable());
  Config()->settings.SetDisplayRecovery(1);
  EXPECT_TRUE(IsRecoveryAvailable());
  SelectChain(L"f0");  // launcher, client, content: client checks integrity
  EXPECT_TRUE(IsRecoveryAvailable());
}

}  // namespace
}  // namespace zm::utils
