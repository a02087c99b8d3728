/*
 * Tests which files UpdaterPlugin agrees to load, which exports it calls for a given interface
 * version, and how it lets a plug-in go. The tests built on the fixture write a scripted plug-in
 * into the game folder, load it, and read back the journal in which the plug-in noted the calls it
 * received. A tag such as "a" or "p" tells the plug-ins of one test apart in that journal. The
 * table tests delete the journal before a row loads its plug-in, as calls left by the row before
 * would count for the new one.
 */
#include "Update/Actions/Install/Plugins/UpdaterPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Update/Actions/Install/Plugins/ContentProviders.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"

namespace {

using zm::String;

using UpdaterPluginTest = zm::testing::LoadingPluginTest;

TEST_F(UpdaterPluginTest, OnlyASignatureOfTheConfiguredKeyLetsAPluginRun) {
  // A second key pair gives signatures that are well formed but belong to another publisher than
  // the configured one.
  zm::testing::PluginKeys stranger;
  const std::string other = stranger.PublicKeyHex();
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string key;  // empty: the fixture's key
    bool loads;
  };
  // The returned lambda keeps a reference to the keys, so they must outlive the table; keys_ and
  // stranger both do.
  const auto signedBy = [](const zm::testing::PluginKeys& keys) {
    return [&keys](const std::filesystem::path& file) { zm::testing::WritePlugin(file, "v5", "p", &keys); };
  };
  const Case cases[] = {
      {"signed", signedBy(keys_), "", true},
      {"no signature", [](const std::filesystem::path& file) { zm::testing::WritePlugin(file, "v5", "p", nullptr); },
       "", false},
      {"tampered after signing",
       [this](const std::filesystem::path& file) {
         // Signing comes first and the extra byte after it, so the signature covers a file one
         // byte shorter than the one offered.
         zm::testing::WritePlugin(file, "v5", "p", &keys_);
         std::ofstream(file, std::ios::app) << "x";
       },
       "", false},
      {"signed by someone else", signedBy(stranger), "", false},
      {"no key configured", signedBy(keys_), " ", false},
      {"malformed key", signedBy(keys_), "abc", false},
      {"key of the wrong publisher", signedBy(keys_), other, false},
      {"a link to a signed plug-in",
       [this](const std::filesystem::path& file) {
         // The target is properly signed and its signature is copied beside the link, which leaves
         // the link itself as the only ground for a refusal.
         zm::testing::WritePlugin(scripts_.path() / "real.so", "v5", "p", &keys_);
         std::filesystem::create_symlink(scripts_.path() / "real.so", file);
         std::filesystem::copy_file(scripts_.path() / "real.so.sig", file.string() + ".sig");
       },
       "", false},
      {"a signature longer than one", [this](const std::filesystem::path& file) {
         // The genuine signature still stands at the front of the file, so a reader that took only
         // the expected length would accept it.
         zm::testing::WritePlugin(file, "v5", "p", &keys_);
         std::ofstream(file.string() + ".sig", std::ios::app) << "trailing";
       },
       "", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The rows share one file name. create_symlink throws when the name is taken, a leftover
    // signature could serve the unsigned row, and a leftover journal would look like code run by a
    // refused plug-in.
    const std::filesystem::path file = Game("zm_p_client_patch.so");
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".sig");
    std::filesystem::remove(scripts_.path() / "journal");
    test.prepare(file);
    // An empty key in a row selects the fixture's own, which is why the row without a configured
    // key has to use a blank instead.
    Config()->settings.SetUpdaterPublisherKey(
        String((test.key.empty() ? keys_.PublicKeyHex() : test.key).c_str()).c_str());
    UpdaterPlugin plugin;
    EXPECT_EQ(Load(plugin, String(file.c_str())), test.loads);
    EXPECT_EQ(plugin.IsLoaded(), test.loads);
    // Nothing of a refused plug-in ran, not even its version query.
    EXPECT_EQ(Journal().empty(), !test.loads);
    if (!test.loads) {
      EXPECT_TRUE(log_.Has(L"post-update process. plug-in refused"));
    }
    // Without this, the refusal logged for one row would satisfy the log check of the next.
    log_.Clear();
  }
}

// A row pairs a plug-in variant with a script that changes its answers. Reported versions 1 to 6
// load, while 0 and 7 are refused. The exports must match the reported version too: the v3 variant
// claiming version 4 is refused before a creating call reaches it.
TEST_F(UpdaterPluginTest, ExportsAreBoundByInterfaceVersion) {
  struct Case {
    const char* variant;
    const char* script;
    bool loads;
    std::uint32_t version;
    const char* create;  // the creating call the plug-in saw
  };
  const Case cases[] = {
      {"v1", "", true, 1, "create folder="},
      {"v3", "", true, 3, "create folder="},
      {"v4", "", true, 4, "create_compatible folder="},
      {"v5", "", true, 5, "create_compatible folder="},
      {"v6", "", true, 6, "create_compatible folder="},
      {"v5", "version=7", false, 0, nullptr},
      {"v5", "version=0", false, 0, nullptr},
      {"v5", "version_result=0", false, 0, nullptr},
      {"v5", "languages_result=0", false, 0, nullptr},
      {"v5", "create_null=1", false, 0, "create_compatible"},
      {"v3", "version=4", false, 0, nullptr},   // lacks what version 4 needs
      {"v4nocreate", "", false, 0, nullptr},    // Create_Updater is always required
      {"v1", "create_null=1", false, 0, "create folder="},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.variant) + " " + test.script);
    std::filesystem::remove(scripts_.path() / "journal");
    const String path = AddPlugin("zm_p_client_patch.so", test.variant, "p", test.script);
    // A new object for each row, destroyed before the next row replaces the plug-in under the same
    // name.
    UpdaterPlugin plugin;
    ASSERT_EQ(Load(plugin, path), test.loads);
    std::uint32_t version = 0;
    EXPECT_EQ(plugin.GetVersion(&version), test.loads);
    if (test.loads) {
      EXPECT_EQ(version, test.version);
    }
    if (test.create) {
      EXPECT_TRUE(Saw("p", test.create));
    } else {
      // Journal entries are matched by part of their text, so "create" rules out both creating
      // calls.
      EXPECT_FALSE(Saw("p", "create"));
    }
    // What a failed load created is released by the unload.
    if (!test.loads && test.create) {
      // Only the create_null rows get here: the creating call was made but yielded no object, so
      // there is nothing to release.
      EXPECT_FALSE(Saw("p", "release"));
    }
  }
}

TEST_F(UpdaterPluginTest, StartRecordsCarryTheFolderAndTheChosenLanguage) {
  const std::string folder = folder_.path().string();
  UpdaterPlugin v3;
  // Ukrainian is not what the plug-in gets: the built-in list leads to "ru", by the same rule the
  // language table below checks.
  ASSERT_TRUE(Load(v3, AddPlugin("zm_a_client_patch.so", "v3", "a"), L"uk"));
  // Versions below 5 choose from the built-in list.
  EXPECT_TRUE(Saw("a", "create folder=" + folder + " lang=ru module=set reserved=0"));

  UpdaterPlugin v5;
  // The plug-in's own list has neither "pl" nor "en", so its last entry, "fr", is chosen.
  ASSERT_TRUE(Load(v5, AddPlugin("zm_b_client_patch.so", "v5", "b", "languages=DE,fr"), L"pl"));
  EXPECT_TRUE(Saw("b", "create_compatible folder=" + folder + " lang=fr module=set reserved=0"));
}

TEST_F(UpdaterPluginTest, CallsGoToTheExportsOfTheVersion) {
  UpdaterPlugin v1;
  ASSERT_TRUE(Load(v1, AddPlugin("zm_a_client_patch.so", "v1", "a", "flags=0x200\nprogress=0.25")));
  std::int32_t finished = -1;
  std::int32_t succeeded = -1;
  // The start value 77 shows that the flags are written as 0 for version 1 and not merely left
  // alone, even though the script asks for 0x200.
  std::uint32_t flags = 77;
  float fraction = 0.0f;
  EXPECT_TRUE(v1.Start());
  ASSERT_TRUE(v1.GetFinished(&finished, &succeeded, &flags));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(flags, 0u);  // version 1 has no result flags
  ASSERT_TRUE(v1.GetProgress(&fraction));
  EXPECT_FLOAT_EQ(fraction, 0.25f);
  const UpdaterChar* first = nullptr;
  const UpdaterChar* second = nullptr;
  ASSERT_TRUE(v1.GetError(&first, &second));
  EXPECT_EQ(FromUpdaterText(first), L"scripted failure");
  EXPECT_EQ(FromUpdaterText(second), L"tag a");
  EXPECT_FALSE(v1.SetContent(nullptr, nullptr, nullptr));  // no provider below version 3

  UpdaterPlugin v6;
  ASSERT_TRUE(Load(v6, AddPlugin("zm_b_client_patch.so", "v6", "b", "flags=0x400")));
  ASSERT_TRUE(v6.GetFinished(&finished, &succeeded, &flags));
  EXPECT_EQ(flags, 0x400u);
  ASSERT_TRUE(v6.GetProgress(&fraction));
  EXPECT_FALSE(Saw("b", "progress reserved not null"));
}

TEST_F(UpdaterPluginTest, Version3PrefersTheSecondProvider) {
  ContentProvider provider;
  ContentProvider2 provider2;
  ContentProvider3 provider3;
  UpdaterPlugin both;
  ASSERT_TRUE(Load(both, AddPlugin("zm_a_client_patch.so", "v3", "a")));
  EXPECT_TRUE(both.SetContent(&provider, &provider2, &provider3));
  // Only the head of the last entry is compared; it shows that the plug-in went on to query the
  // second provider.
  EXPECT_EQ(Calls("a").back().substr(0, 7), "types2 ");
  EXPECT_FALSE(Saw("a", "content 1"));

  UpdaterPlugin first;
  // This variant takes the first provider only, and its script declines it. The false result
  // therefore comes from the plug-in's answer, as the journal shows that the call was made.
  ASSERT_TRUE(Load(first, AddPlugin("zm_b_client_patch.so", "v3c1", "b", "content_result=0")));
  EXPECT_FALSE(first.SetContent(&provider, &provider2, &provider3));
  EXPECT_TRUE(Saw("b", "content 1"));
  EXPECT_TRUE(Saw("b", "types1 default=f0"));
}

TEST_F(UpdaterPluginTest, UnloadStopsAndReleasesOnceAndIsSafeInAnyState) {
  UpdaterPlugin never;
  never.Unload();
  never.Unload();
  EXPECT_FALSE(never.Start());

  UpdaterPlugin plugin;
  ASSERT_TRUE(Load(plugin, AddPlugin("zm_a_client_patch.so", "v4", "a")));
  plugin.Unload();
  plugin.Unload();
  // The second entry is the creating call with its long text, so it is compared with itself. The
  // rest pins the order, and the length of four shows that the second unload added neither a stop
  // nor a release.
  EXPECT_EQ(Calls("a"), (std::vector<std::string>{"version", Calls("a")[1], "stop", "release"}));
  EXPECT_FALSE(plugin.IsLoaded());
  std::uint32_t version = 0;
  EXPECT_FALSE(plugin.GetVersion(&version));
  // Loaded again from scratch.
  ASSERT_TRUE(Load(plugin, GamePath("zm_a_client_patch.so")));
  EXPECT_TRUE(plugin.IsLoaded());
}

// The list is split at semicolons, commas, bars, blanks and dots and put in lower case, but the
// wanted language is not: "DE" misses "de" and gets "en". Without a match, uk, kk and be take "ru"
// if it is listed; then comes "en" if listed, then the last entry. An empty list gives "en".
TEST(UpdaterPluginLanguage, ChoiceFromTheList) {
  struct Case {
    const wchar_t* list;
    const wchar_t* wanted;
    const wchar_t* chosen;
  };
  const Case cases[] = {
      {L"de;en;ru", L"uk", L"ru"},     {L"de;en;ru", L"kk", L"ru"},     {L"de;en;ru", L"be", L"ru"},
      {L"DE;FR", L"de", L"de"},        {L"DE;FR", L"it", L"fr"},        {L"", L"de", L"en"},
      {L"en;ru", L"unknown", L"en"},   {L"de,en|ru", L"ru", L"ru"},     {L"de;en", L"uk", L"en"},
      {L"de;;  fr.", L"pl", L"fr"},    {L"de;en;ru", L"DE", L"en"},     {L"pt_BR;es_AR", L"pt_br", L"pt_br"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(UpdaterPlugin::ChooseLanguage(test.list, test.wanted), test.chosen)
        << String(test.list).ToUtf8() << " / " << String(test.wanted).ToUtf8();
  }
}

}  // namespace
