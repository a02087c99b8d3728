/*
 * Checks which chain a Content object selects, and what it logs, once the supported names, a
 * target and app_type.xml have been weighed against each other. A test usually applies an empty
 * set first, which selects the default f0, and then applies the set under test. Preference calls
 * afterwards move the selected or the pending chain, and a processing state snapshot can bring
 * both back together with the part progress. The log is shared by the steps of a test, so it is
 * cleared where earlier lines would spoil a count.
 */
#include <gtest/gtest.h>

#include "Content/ContentTestFixture.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm {
namespace {

using ChainSelectionTest = testing::ContentTest;

TEST_F(ChainSelectionTest, TheInitialCallSelectsTheDefaultChainQuietly) {
  Content& content = Make();
  // With no supported names and no target the object falls back to f0 without a warning, and f0 is
  // then the one available chain.
  content.ApplySupportedChains({}, L"");
  EXPECT_EQ(content.GetSelectedChainName(), L"f0");
  EXPECT_EQ(content.GetAvailableChainNames(), Content::Names{L"f0"});
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(content.GetSystemPartName(), L"launcher");
  EXPECT_EQ(content.GetStatsPartName(), L"client");
  EXPECT_EQ(content.GetCurrentPartIndex(), 0);
  // Only the parts of available chains are available.
  std::vector<String> parts;
  for (const auto& part : content.GetAvailableParts()) parts.push_back(part.name);
  EXPECT_EQ(parts, (std::vector<String>{L"launcher", L"content", L"client"}));
}

TEST_F(ChainSelectionTest, PreferenceOrder) {
  const struct {
    Content::NameSet supported;
    const char* target;
    const char* switchTo;
    const char* active;
    const wchar_t* selected;
    const wchar_t* warning;  // a fragment of the one expected warning, or null
  } cases[] = {
      // Matching is by target, in name order: "f10" sorts before "f4".
      {{L"f4", L"f9", L"f10"}, "", "", "full", L"f10", nullptr},
      {{L"f4", L"f9", L"f10"}, "", "", "sandbox", L"f4", L"in tag active_type of app_type.xml"},
      {{L"f0", L"u13"}, "ultra", "", "", L"u13", nullptr},
      {{L"f0", L"u13"}, "high", "ultra", "", L"u13", L"Target value 'high' does not suit any supported chain, using app_type.xml"},
      {{L"f0", L"h13"}, "", "ultra", "high", L"h13", L"Target value 'ultra' in tag switch_to_type of app_type.xml"},
      {{L"x1", L"f0"}, "", "", "", L"f0", L"Value(s) 'x1' in tag /info/supported_chains unknown"},
  };
  for (const auto& c : cases) {
    // Cleared before Make(), so that the count below covers the whole case but nothing from the
    // case before it.
    log_.Clear();
    WriteAppTypeFile(std::string("<protocol><app_type>") + c.active + "</app_type><switch_to_type>" + c.switchTo +
                     "</switch_to_type></protocol>");
    Content& content = Make();
    content.ApplySupportedChains({}, L"");
    // This call replaces the choice of f0 made above. The target argument is tried first, then
    // switch_to_type, then app_type: with {f0, h13}, no target, "ultra" to switch to and "high"
    // active, ultra suits neither chain, so high picks h13. If none of them suits, as with
    // "sandbox", the result is f4 and not f10, the first in name order.
    content.ApplySupportedChains(c.supported, String(c.target));
    EXPECT_EQ(content.GetSelectedChainName(), c.selected) << c.selected;
    // Counts warnings of whatever text, so a second, unexpected one fails the case even when the
    // expected fragment is there.
    EXPECT_EQ(log_.Count(L"WARNING:"), c.warning ? 1 : 0) << c.selected;
    if (c.warning) {
      EXPECT_TRUE(log_.Has(c.warning)) << c.selected;
    }
    EXPECT_TRUE(log_.Has(String(L"\t\tRestored selected chain: ") + c.selected + L"\r\n"));
  }
}

TEST_F(ChainSelectionTest, LegacyChainNames) {
  Content::NameSet names{L"client", L"hdcontent"};
  // Here client becomes sd1 and hdcontent becomes hd1. Neither names a known chain, so applying
  // them below ends at f0 with both listed in a single warning.
  utils::MapLegacySupportedChains(names);
  EXPECT_EQ(names, (Content::NameSet{L"hd1", L"sd1"}));
  Content& content = Make();
  content.ApplySupportedChains({}, L"");
  content.ApplySupportedChains(names, L"");
  EXPECT_TRUE(log_.Has(L"Value(s) 'hd1, sd1' in tag /info/supported_chains unknown"));
  EXPECT_EQ(content.GetSelectedChainName(), L"f0");

  // On its own, client maps to f0 and not to sd1.
  names = {L"client"};
  utils::MapLegacySupportedChains(names);
  EXPECT_EQ(names, Content::NameSet{L"f0"});
  // One name that is not a legacy one, here f4, leaves the whole set as it was, client included.
  names = {L"client", L"f4"};
  utils::MapLegacySupportedChains(names);
  EXPECT_EQ(names, (Content::NameSet{L"client", L"f4"}));
  // The mapping of single names is case-sensitive, so Client comes back unchanged.
  for (const auto& [in, out] : {std::pair<String, String>{L"content", L"sd1"}, {L"client", L"sd1"},
                                {L"hdcontent", L"hd1"}, {L"Client", L"Client"}}) {
    String name = in;
    utils::MapLegacyContentName(name);
    EXPECT_EQ(name, out);
  }
}

TEST_F(ChainSelectionTest, PreferredChains) {
  Content& content = Make();
  content.ApplySupportedChains({L"f0", L"f4", L"u13"}, L"");
  ASSERT_EQ(content.GetSelectedChainName(), L"f0");
  log_.Clear();

  // Asking for the chain already selected, or for an empty name, is refused without a warning;
  // only an unknown name is logged.
  EXPECT_FALSE(content.SetPreferredChain(L"f0", false, false));
  EXPECT_FALSE(content.SetPreferredChain(L"", false, false));
  EXPECT_EQ(log_.Count(L"WARNING:"), 0);
  EXPECT_FALSE(content.SetPreferredChain(L"zz", false, false));
  EXPECT_TRUE(log_.Has(L"WARNING:\tInput preferred chain name zz was not found in available chains - ignoring"));

  // With the second argument true the call only checks: it answers true, yet the target chain
  // stays f0.
  EXPECT_TRUE(content.SetPreferredChain(L"u13", true, false));
  EXPECT_TRUE(log_.Has(L"Check possibility to set preferred chain: u13..."));
  EXPECT_EQ(content.GetTargetChain(false).name, L"f0");

  // With the third argument true the switch is deferred. u13 becomes pending and is what
  // GetTargetChain reports, while f0 stays selected.
  EXPECT_TRUE(content.SetPreferredChain(L"u13", false, true));
  EXPECT_EQ(content.GetPendingChainName(), L"u13");
  EXPECT_EQ(content.GetTargetChain(false).name, L"u13");
  EXPECT_EQ(content.GetSelectedChainName(), L"f0");

  // With both flags false the switch happens at once and drops the pending u13.
  EXPECT_TRUE(content.SetPreferredChain(L"f4", false, false));
  EXPECT_EQ(content.GetSelectedChainName(), L"f4");
  EXPECT_EQ(content.GetPendingChainName(), L"");
}

TEST_F(ChainSelectionTest, ProcessingStateSnapshots) {
  Content& content = Make();
  content.ApplySupportedChains({L"f0", L"f4"}, L"");
  content.SetPartCompleted(L"launcher", true);
  content.SetCurrentPartIndex(2);
  content.SetPreferredChain(L"f4", false, true);
  const auto snapshot = content.CreateProcessingState();

  content.SetPartCompleted(L"client", true);
  content.SetCurrentPartIndex(1);
  // An immediate switch also forgets completed parts: launcher belongs to f4 too, but no longer
  // counts as completed.
  content.SetPreferredChain(L"f4", false, false);
  EXPECT_EQ(content.GetSelectedChainName(), L"f4");
  EXPECT_FALSE(content.IsPartCompleted(L"launcher"));

  // Restoring brings back the selected chain, the pending chain, the index and the completion
  // flags together, so client, completed after the snapshot, is open again.
  content.RestoreProcessingState(snapshot);
  EXPECT_EQ(content.GetSelectedChainName(), L"f0");
  EXPECT_EQ(content.GetPendingChainName(), L"f4");
  EXPECT_EQ(content.GetCurrentPartIndex(), 2);
  EXPECT_TRUE(content.IsPartCompleted(L"launcher"));
  EXPECT_FALSE(content.IsPartCompleted(L"client"));

  {
    // The guard restores the state when the scope ends: the index goes from 0 back to 2, and the
    // completion of content is undone.
    Content::ProcessingStateGuard guard(content);
    content.SetPartCompleted(L"content", true);
    content.SetCurrentPartIndex(0);
  }
  EXPECT_FALSE(content.IsPartCompleted(L"content"));
  EXPECT_EQ(content.GetCurrentPartIndex(), 2);
}

}  // namespace
}  // namespace zm
