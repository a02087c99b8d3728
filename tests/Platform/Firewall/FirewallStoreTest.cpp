/*
 * Exercises the firewall objects against a store file in a temporary folder, which an environment
 * variable points them to. Rules and applications are added, changed and removed through the
 * objects, then read back from the store to see what was really written. Further tests inject
 * faults into chosen calls, put foreign content in the file, or take away the right to write it,
 * and check the HRESULT that comes back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Firewall/FirewallPolicy.h"
#include "Platform/Firewall/FirewallProfile.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/Processes/Unprivileged.h"

namespace fw = zm::platform::firewall;
using zm::win32::HRESULT;

namespace {

constexpr HRESULT kAccessDenied = zm::win32::E_ACCESSDENIED;
constexpr HRESULT kServiceMissing = zm::win32::HResultFromWin32(zm::win32::EPT_S_NOT_REGISTERED);
constexpr HRESULT kNotFound = zm::win32::HResultFromWin32(zm::win32::ERROR_FILE_NOT_FOUND);

class FirewallStoreTest : public ::testing::Test {
 protected:
  std::string StorePath() const { return (folder_ / "velmora" / "firewall.xml").string(); }

  // Builds a rule that is not in the store yet; the caller passes it to Rules::Add. The check is
  // an EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  static fw::Rule MakeRule(const std::wstring& name, const std::wstring& program, std::int32_t direction) {
    fw::Rule rule;
    EXPECT_EQ(fw::CreateRule(rule), zm::win32::S_OK);
    rule.PutName(name);
    rule.PutApplicationName(program);
    rule.PutDirection(direction);
    rule.PutEnabled(true);
    return rule;
  }

  // Reads the records directly, past the rule objects, so a test sees what the file holds and not
  // what an object remembers.
  static std::vector<fw::RuleRecord> Stored() {
    std::vector<fw::RuleRecord> rules;
    EXPECT_EQ(fw::store::ReadRules(rules), zm::win32::S_OK);
    return rules;
  }

  // Collects the stored rules as live objects, through which a test can change the store. The loop
  // ends at the first result other than S_OK, so callers check the count.
  static std::vector<fw::Rule> Walk() {
    fw::Rules rules;
    fw::RuleEnum walk;
    EXPECT_EQ(rules.NewEnum(walk), zm::win32::S_OK);
    std::vector<fw::Rule> found;
    for (fw::Rule rule; walk.Next(rule) == zm::win32::S_OK;) found.push_back(rule);
    return found;
  }

  // The order of these members matters: StorePath() reads folder_ while file_ is being
  // initialized, so folder_ must be declared first. Destruction runs in reverse, so the variable's
  // guard goes before the folder.
  zm::testing::TempFolder folder_;
  zm::testing::ScopedEnvironment file_{fw::kFirewallFileVariable, StorePath()};
  fw::ScopedFaults faults_;
};

TEST_F(FirewallStoreTest, RulesKeepEveryPropertyAndFileOrder) {
  fw::Rule rule = MakeRule(L"Spiel \u00e9 in", L"/games/Sorvo/sorvo.exe", fw::kDirectionIn);
  rule.PutDescription(L"d");
  rule.PutGrouping(L"Sorvo");
  rule.PutProtocol(6);
  rule.PutAction(fw::kActionBlock);
  rule.PutEnabled(false);
  fw::Rules rules;
  ASSERT_EQ(rules.Add(rule), zm::win32::S_OK);
  ASSERT_EQ(rules.Add(MakeRule(L"second", L"/p", fw::kDirectionOut)), zm::win32::S_OK);

  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, L"Spiel \u00e9 in");
  EXPECT_EQ(stored[0].description, L"d");
  EXPECT_EQ(stored[0].applicationName, L"/games/Sorvo/sorvo.exe");
  EXPECT_EQ(stored[0].grouping, L"Sorvo");
  EXPECT_EQ(stored[0].protocol, 6);
  EXPECT_EQ(stored[0].action, fw::kActionBlock);
  EXPECT_EQ(stored[0].direction, fw::kDirectionIn);
  EXPECT_FALSE(stored[0].enabled);
  EXPECT_EQ(stored[1].name, L"second");
  EXPECT_EQ(stored[1].direction, fw::kDirectionOut);
  // Each stored rule has its own id, as names need not be unique.
  EXPECT_NE(stored[0].id, stored[1].id);
}

TEST_F(FirewallStoreTest, FoundRulesWriteThroughAndRemovalTakesEveryRuleOfTheName) {
  fw::Rules rules;
  ASSERT_EQ(rules.Add(MakeRule(L"twin", L"/a", fw::kDirectionIn)), zm::win32::S_OK);
  ASSERT_EQ(rules.Add(MakeRule(L"twin", L"/b", fw::kDirectionIn)), zm::win32::S_OK);
  ASSERT_EQ(rules.Add(MakeRule(L"Twin", L"/c", fw::kDirectionIn)), zm::win32::S_OK);

  std::vector<fw::Rule> found = Walk();
  ASSERT_EQ(found.size(), 3u);
  // No second Add is needed: a rule obtained by walking is tied to its record, and the setter
  // changes the file. Index 1 is the second twin, both in the walk and in the stored order.
  ASSERT_EQ(found[1].PutEnabled(false), zm::win32::S_OK);
  EXPECT_FALSE(Stored()[1].enabled);

  // The name is compared exactly: "Twin" stays.
  EXPECT_EQ(rules.Remove(L"twin"), zm::win32::S_OK);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].name, L"Twin");
  // The first removal took both twins, so the same name now finds nothing.
  EXPECT_EQ(rules.Remove(L"twin"), kNotFound);
  // A stored rule that is gone cannot be changed.
  EXPECT_EQ(found[0].PutEnabled(false), kNotFound);
}

TEST_F(FirewallStoreTest, ApplicationsAreOneEntryPerProgramWhateverTheCase) {
  fw::Applications applications;
  fw::Application entry;
  ASSERT_EQ(fw::CreateApplication(entry), zm::win32::S_OK);
  entry.PutProcessImageFileName(L"/games/Sorvo/Sorvo.exe");
  entry.PutName(L"Sorvo");
  entry.PutEnabled(true);
  ASSERT_EQ(applications.Add(entry), zm::win32::S_OK);
  // The same object is added again with a path that differs only in case. The entry is replaced,
  // not doubled: one record remains and carries the later name.
  entry.PutProcessImageFileName(L"/GAMES/sorvo/sorvo.exe");
  entry.PutName(L"again");
  ASSERT_EQ(applications.Add(entry), zm::win32::S_OK);

  std::vector<fw::ApplicationRecord> stored;
  ASSERT_EQ(fw::store::ReadApplications(stored), zm::win32::S_OK);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, L"again");
  EXPECT_TRUE(stored[0].enabled);

  EXPECT_EQ(applications.Remove(L"/games/sorvo/SORVO.exe"), zm::win32::S_OK);
  EXPECT_EQ(applications.Remove(L"/games/sorvo/SORVO.exe"), kNotFound);
  // The rule list is another list of the same store.
  EXPECT_TRUE(Stored().empty());
}

TEST_F(FirewallStoreTest, InjectedFaultsHitTheChosenUseOnlyUntilCleared) {
  // The last argument is the number of uses let through first: with 1, "a" is stored, "b" and "c"
  // fail, and "d" succeeds once the faults are cleared. Failed adds write nothing, which leaves
  // two rules.
  fw::InjectFault(fw::Call::RulesAdd, kServiceMissing, 1);
  fw::Rules rules;
  EXPECT_EQ(rules.Add(MakeRule(L"a", L"/a", 1)), zm::win32::S_OK);
  EXPECT_EQ(rules.Add(MakeRule(L"b", L"/b", 1)), kServiceMissing);
  EXPECT_EQ(rules.Add(MakeRule(L"c", L"/c", 1)), kServiceMissing);
  fw::ClearFaults();
  EXPECT_EQ(rules.Add(MakeRule(L"d", L"/d", 1)), zm::win32::S_OK);
  EXPECT_EQ(Stored().size(), 2u);

  // Without a count the very first use fails. Creating a policy is a different call and still
  // works.
  fw::InjectFault(fw::Call::CreateManager, kAccessDenied);
  fw::Manager manager;
  EXPECT_EQ(fw::Manager::Create(manager), kAccessDenied);
  fw::Policy policy;
  EXPECT_EQ(fw::Policy::Create(policy), zm::win32::S_OK);
}

TEST_F(FirewallStoreTest, AStoreThatIsNoStoreFailsToConnect) {
  fw::Rules rules;
  ASSERT_EQ(rules.Add(MakeRule(L"a", L"/a", 1)), zm::win32::S_OK);
  // This is well-formed XML with the wrong root element, so the content is rejected for what it is
  // and not for broken syntax. Both ways to connect report it as invalid data.
  zm::testing::WriteBytes(StorePath(), "<registry/>");
  fw::Policy policy;
  EXPECT_EQ(fw::Policy::Create(policy), zm::win32::HResultFromWin32(zm::win32::ERROR_INVALID_DATA));
  fw::Manager manager;
  EXPECT_EQ(fw::Manager::Create(manager), zm::win32::HResultFromWin32(zm::win32::ERROR_INVALID_DATA));
}

TEST_F(FirewallStoreTest, AStoreTheUserMayNotWriteIsReadOnly) {
  fw::Rules rules;
  ASSERT_EQ(rules.Add(MakeRule(L"kept", L"/a", 1)), zm::win32::S_OK);
  ASSERT_EQ(::chmod(StorePath().c_str(), 0400), 0);
  const std::string before = zm::testing::ReadBytes(StorePath());
  // Root is not bound by file mode bits, so the read-only mode would prove nothing if the test ran
  // as root. Connecting and walking must still work here; only changes are denied.
  zm::testing::RunUnprivileged(folder_.path(), [&] {
    fw::Policy policy;
    EXPECT_EQ(fw::Policy::Create(policy), zm::win32::S_OK);
    std::vector<fw::Rule> found = Walk();
    // An ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].PutEnabled(false), kAccessDenied);
    fw::Rules unprivileged;
    EXPECT_EQ(unprivileged.Add(MakeRule(L"new", L"/b", 1)), kAccessDenied);
    EXPECT_EQ(unprivileged.Remove(L"kept"), kAccessDenied);
  });
  // Comparing the bytes shows that the refused calls left no partial write behind.
  EXPECT_EQ(zm::testing::ReadBytes(StorePath()), before);
}

}  // namespace
