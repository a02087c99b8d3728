/*
 * Checks the content providers that updater plug-ins are given, in their three interface versions,
 * against a shared configuration with two chains, sd1 and hd1. The tests read the launcher's state
 * through a provider, change it through the same provider, and then look at the configuration and
 * at whether its file was written. Version 3 has to pass Init before it answers; versions 1 and 2
 * are used straight away.
 */
#include "Update/Actions/Install/Plugins/ContentProviders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/GlobalConfig.h"
#include "support/TempFolder.h"

namespace {

using zm::String;

// Two chains whose targets the legacy names know: "sd" (the default) and
// "hd" (64-bit only).
const char kChains[] = R"(<?xml version="1.0" encoding="utf-8"?>
<protocol name="chains" version="1.0">
  <parts>
    <part name="launcher" system="1"/>
    <part name="client" stats="1" integrity="1"/>
    <part name="hdcontent" integrity="1"/>
  </parts>
  <app_types>
    <app_type name="incomplete" initial="1"/>
    <app_type name="sd"/>
    <app_type name="hd"/>
  </app_types>
  <targets>
    <target name="sd"/>
    <target name="hd" win64="1"/>
  </targets>
  <chains>
    <chain name="sd1" target="sd" default="1">
      <part name="launcher"/>
      <part name="client" app_type="sd"/>
    </chain>
    <chain name="hd1" target="hd">
      <part name="launcher"/>
      <part name="client"/>
      <part name="hdcontent" app_type="hd"/>
    </chain>
  </chains>
</protocol>
)";

class ContentProvidersTest : public zm::testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    const std::string chains = (folder_ / "chains.xml").string();
    zm::testing::WriteBytes(chains, kChains);
    auto config = Config();
    config->GetContent().LoadChains(String(chains.c_str()));
    config->GetContent().ApplySupportedChains({L"sd1", L"hd1"}, L"sd");
  }
  // SetUp leaves no such file, so its presence means that a call in the test saved the
  // configuration.
  bool Saved() const { return std::filesystem::exists(folder_ / "SorvoLauncher.cfg"); }
  String Pending() { return Config()->GetContent().GetPendingChainName(); }
};

// Shows a null answer as "(null)", so a missing value fails the comparison and is not
// dereferenced.
String Text(const UpdaterChar* text) { return text ? FromUpdaterText(text) : String(L"(null)"); }

TEST_F(ContentProvidersTest, Version3AnswersByNumberOnceInitialised) {
  ContentProvider3 provider;
  EXPECT_EQ(provider.Get(0), nullptr);
  EXPECT_TRUE(log_.Has(L"Updater requested not registered content3 getter function. version:0; id:0"));
  EXPECT_FALSE(provider.Init(2));
  EXPECT_TRUE(log_.Has(L"Updater requested not supported content3 version:2"));
  ASSERT_TRUE(provider.Init(1));

  Config()->GetContent().SetCurrentPart(L"client");
  struct Case {
    std::uint32_t autoUpdate;
    const wchar_t* effective;
    const wchar_t* raw;
  };
  // The provider reads the setting on each call. Ids 2 and 3 give the same setting in two ways,
  // limited and as stored: 0 is told as 1 and 9 as 4, while 3 stays 3.
  for (const Case& test : {Case{0, L"1", L"0"}, Case{3, L"3", L"3"}, Case{9, L"4", L"9"}}) {
    Config()->settings.SetAutoUpdateType(test.autoUpdate);
    EXPECT_EQ(Text(provider.Get(0)), L"client");
    EXPECT_EQ(Text(provider.Get(1)), L"0");
    EXPECT_EQ(Text(provider.Get(2)), test.effective);
    EXPECT_EQ(Text(provider.Get(3)), test.raw);
  }
  // The text of an id stays until that id is asked again.
  const UpdaterChar* part = provider.Get(0);
  // Asking for id 3 must not disturb the text handed out for id 0, as a plug-in may hold both
  // pointers.
  provider.Get(3);
  EXPECT_EQ(Text(part), L"client");

  for (const std::int32_t id : {4, -1}) {
    log_.Clear();
    EXPECT_EQ(provider.Get(id), nullptr);
    EXPECT_TRUE(log_.Has(String::Format(L"content3 getter function. version:1; id:%d", id)));
  }
  EXPECT_FALSE(provider.Set(2, u"1"));
  EXPECT_TRUE(log_.Has(L"Updater requested not registered content3 setter function. version:1; id:2"));
}

TEST_F(ContentProvidersTest, Version3SettersChangeAndSaveTheConfiguration) {
  ContentProvider3 provider;
  ASSERT_TRUE(provider.Init(1));
  Config()->settings.SetDisplayAutoUpdate(0);
  // Refused are numbers above 3, a negative one, text without digits or with more after them, and
  // a number too large for 32 bits. Reading may give 4, as for a stored 9, yet 4 cannot be set.
  for (const char16_t* refused : {u"4", u"7", u"-1", u"x", u"", u"3x", u"99999999999"}) {
    EXPECT_FALSE(provider.Set(1, refused)) << FromUpdaterText(refused).ToUtf8();
  }
  EXPECT_EQ(Config()->Fields().autoUpdate, 0u);
  EXPECT_FALSE(Saved());

  ASSERT_TRUE(provider.Set(1, u"3"));
  EXPECT_EQ(Config()->Fields().autoUpdate, 3u);
  // The display flag was set to 0 above, so the 1 comes from this call.
  EXPECT_EQ(Config()->settings.GetDisplayAutoUpdate(), 1);
  EXPECT_TRUE(Saved());
  EXPECT_TRUE(log_.Has(L"Auto update state change to: "));
  EXPECT_TRUE(log_.Has(L". Updater sync will be performed after restart"));

  EXPECT_FALSE(provider.Set(0, u"ultra"));
  EXPECT_TRUE(log_.Has(L"Failed setting desired chain ; what: No chain with target ultra"));
  // Version 3 names a chain by its target: "hd" selects hd1.
  ASSERT_TRUE(provider.Set(0, u"hd"));
  EXPECT_EQ(Pending(), L"hd1");
  EXPECT_EQ(Text(provider.Get(1)), L"1");
}

TEST_F(ContentProvidersTest, AFailedSaveLeavesTheAutoUpdateTypeAsItWas) {
  // A directory under the file's name makes the save fail. Both settings must then read 0 again,
  // not just the type.
  std::filesystem::create_directory(folder_ / "SorvoLauncher.cfg");
  Config()->settings.SetDisplayAutoUpdate(0);
  EXPECT_FALSE(SetAutoUpdateTypeFromUpdater(L"2"));
  EXPECT_EQ(Config()->Fields().autoUpdate, 0u);
  EXPECT_EQ(Config()->settings.GetDisplayAutoUpdate(), 0);
}

TEST_F(ContentProvidersTest, Version2ListsTheChainsInAPlainTable) {
  ContentProvider2 provider;
  const CONTENT_TYPES2* first = provider.GetContentTypes();
  ASSERT_EQ(first->count, 2u);
  EXPECT_STREQ(first->types[0]->name, "sd1");
  EXPECT_EQ(first->types[0]->win64, 0);
  EXPECT_STREQ(first->types[1]->name, "hd1");
  EXPECT_EQ(first->types[1]->win64, 1);
  // The default and the selected chain in their legacy names.
  EXPECT_STREQ(first->defaultChain, "content");
  EXPECT_STREQ(first->selectedChain, "content");

  // The legacy name "hdcontent" stands for the chain hd1, while the table lists chains under their
  // own names.
  provider.SetContentType("hdcontent");
  EXPECT_EQ(Pending(), L"hd1");
  EXPECT_TRUE(Saved());
  const CONTENT_TYPES2* second = provider.GetContentTypes();
  ASSERT_EQ(second->count, 2u);
  EXPECT_STREQ(second->types[1]->name, "hd1");
}

TEST_F(ContentProvidersTest, Version1ListsTheChainsInTheLaunchersOwnTypes) {
  ContentProvider provider;
  const std::shared_ptr<CONTENT_TYPES> types = provider.GetContentTypes();
  ASSERT_EQ(types->types.size(), 2u);
  EXPECT_EQ(types->types[0].name, "sd1");
  EXPECT_FALSE(types->types[0].win64);
  EXPECT_EQ(types->types[1].name, "hd1");
  EXPECT_TRUE(types->types[1].win64);
  // Version 1 gives the default as the chain's own name; version 2 says "content" for the same
  // chain.
  EXPECT_EQ(types->defaultChain, "sd1");

  provider.SetContentType("hdcontent");
  EXPECT_EQ(Pending(), L"hd1");
  provider.SetContentType("client");  // the selected chain itself: nothing pending
  // The call leaves the earlier choice of hd1 in place.
  EXPECT_EQ(Pending(), L"hd1");
}

}  // namespace
