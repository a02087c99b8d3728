/*
 * Checks the launcher's firewall layer against the file-backed store: which rules it builds, how a
 * mask selects entries, and what adding, disabling and removing leave behind. A Firewall holds one
 * kernel, rule-based or application list, connects it in Bind and works through it until Unbind. A
 * test typically seeds the store, binds, runs an operation and compares the returned code, the
 * recorded reports or notes and the stored entries. Where a fault is meant for an operation after
 * Bind, it is armed only once binding has succeeded, or Bind could meet it first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "Launcher/Firewall/Firewall.h"
#include "Launcher/Firewall/FirewallVistaOrLater.h"
#include "Launcher/Firewall/FirewallXp.h"
#include "Launcher/Firewall/FirewallFixture.h"
#include "Platform/Firewall/FirewallFaults.h"
#include "support/LogCapture.h"
#include "support/Processes/Unprivileged.h"

namespace fw = zm::platform::firewall;
using zm::String;
using zm::win32::HRESULT;

namespace {

using zm::testing::kAccessDenied;
using zm::testing::kServiceMissing;
// Both flavours give this same text, once for each operation that matched no entry.
constexpr const wchar_t* kSkipped = L"FirewallKernel::gatherMatchedAndProcess skipped, no matching rules has been found";

// The flavours differ in what an entry holds: a rule has action, direction, grouping and protocol,
// while an application entry has just a name, a program path and the enabled flag.
enum class Flavour { RuleBased, Applications };

// The kernel comes back unconnected: the caller either runs Init itself or hands it to a Firewall,
// whose Bind does the connecting.
std::unique_ptr<zm::impl::FirewallKernel> MakeKernel(Flavour flavour) {
  if (flavour == Flavour::RuleBased) return std::make_unique<zm::impl::Firewall_VistaOrLater>();
  return std::make_unique<zm::impl::Firewall_XP>();
}

class FirewallTest : public zm::testing::FirewallFixture {
 protected:
  // The launcher's inbound allow rule as a search pattern.
  static FirewallRule LauncherIn() { return MakeAllowRules(true)[0]; }
};

TEST_F(FirewallTest, TheLaunchersRulesInBothFlavours) {
  const auto rules = MakeAllowRules(true);
  ASSERT_EQ(rules.size(), 4u);
  const struct {
    const wchar_t* name;
    const wchar_t* path;
    std::int32_t direction;
  } expected[] = {
      {L"Sorvo_Launcher in", kLauncherPath, 1},
      {L"Sorvo_Launcher out", kLauncherPath, 2},
      {L"Sorvo in", kClientPath, 1},
      {L"Sorvo out", kClientPath, 2},
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].name, expected[i].name);
    EXPECT_EQ(rules[i].applicationPath, expected[i].path);
    EXPECT_EQ(rules[i].direction, expected[i].direction);
    EXPECT_EQ(rules[i].grouping, L"Sorvo");
    EXPECT_EQ(rules[i].description, L"");
    EXPECT_EQ(rules[i].protocol, 256);
    EXPECT_EQ(rules[i].action, 1);
    EXPECT_TRUE(rules[i].enabled);
  }
  // This platform presents the rule-based firewall.
  EXPECT_EQ(MakeAllowRules().size(), 4u);

  // With false there is one entry for each program instead of an in and out pair, so the names
  // carry no direction suffix.
  const auto block = MakeBlockRules(false);
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[0].name, L"Sorvo_Launcher");
  EXPECT_EQ(block[1].name, L"Sorvo");
  for (const FirewallRule& rule : block) {
    EXPECT_EQ(rule.action, 0);
    EXPECT_EQ(rule.direction, 1);
  }
  // 0x3A is 0x02 + 0x08 + 0x10 + 0x20, four conditions. The mask table below shows which: program
  // path, action, direction and enabled state. Name, grouping and protocol stay out, so a rule
  // made by someone else under another name still counts.
  EXPECT_EQ(MakeOpenPortsMask(), 0x3Au);
}

TEST_F(FirewallTest, AnUnboundFirewallReportsAndRefuses) {
  Firewall firewall;
  const FirewallRule rule = LauncherIn();
  EXPECT_EQ(firewall.addRule(rule), zm::win32::E_FAIL);
  EXPECT_EQ(firewall.removeRules(rule, 0x3A), zm::win32::E_FAIL);
  EXPECT_EQ(firewall.setRulesEnabled(rule, 0x3A, false), zm::win32::E_FAIL);
  // The handler runs inside the refused call, so the reports stand in call order, one for each
  // refusal.
  EXPECT_EQ(reports, (std::vector<String>{
                         Report(L"Firewall::addRule failed, instance not bound", 0x80004005, L"Unspecified error"),
                         Report(L"Firewall::removeRules failed, instance not bound", 0x80004005, L"Unspecified error"),
                         Report(L"Firewall::setRulesEnabled failed, instance not bound", 0x80004005,
                                L"Unspecified error"),
                     }));
  EXPECT_TRUE(StoredRules().empty());

  // Without a handler a report goes nowhere.
  SetFirewallErrorHandler(nullptr);
  // The refusal does not depend on the handler: the code stays E_FAIL with nobody listening. The
  // fixture's destructor installs the logging handler again.
  EXPECT_EQ(firewall.addRule(rule), zm::win32::E_FAIL);
}

TEST_F(FirewallTest, BindingTwiceConnectsOnceAndUnbindingEndsTheUse) {
  Firewall firewall;
  ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
  // Armed between two Bind calls as a probe: a second connection attempt would return
  // kServiceMissing. The next Bind answers S_OK, so it never reached CreatePolicy, and the fault
  // is still waiting when Bind connects anew after Unbind.
  fw::InjectFault(fw::Call::CreatePolicy, kServiceMissing);
  EXPECT_EQ(firewall.Bind(), zm::win32::S_OK);
  EXPECT_TRUE(firewall.IsBound());
  EXPECT_EQ(firewall.Unbind(), zm::win32::S_OK);
  EXPECT_FALSE(firewall.IsBound());
  EXPECT_EQ(firewall.Bind(), kServiceMissing);
  EXPECT_FALSE(firewall.IsBound());
  // A failed Bind leaves the object as unbound as Unbind does, so operations are refused with
  // E_FAIL and not with the code of the failed connection.
  EXPECT_EQ(firewall.addRule(LauncherIn()), zm::win32::E_FAIL);
}

TEST_F(FirewallTest, TheOpenPortsMaskComparesWhatEachFlavourKnows) {
  // Each row stores one entry and asks whether the launcher's inbound allow rule matches it under
  // the mask. The row "disabled" differs from that rule in a compared property only by its enabled
  // flag, so 0x3A finds nothing. Paths are compared without regard to case, names with it.
  // Conditions the application list has no data for count as met: 0x44, group and protocol,
  // matches there even for another program.
  const struct {
    const char* what;
    Flavour flavour;
    std::wstring name;
    std::wstring program;
    std::int32_t action;
    std::int32_t direction;
    bool enabled;
    FirewallRuleMask mask;
    bool found;
  } cases[] = {
      {"any name and group", Flavour::RuleBased, L"whatever", kLauncherPath, 1, 1, true, 0x3A, true},
      {"disabled", Flavour::RuleBased, L"whatever", kLauncherPath, 1, 1, false, 0x3A, false},
      {"outbound", Flavour::RuleBased, L"whatever", kLauncherPath, 1, 2, true, 0x3A, false},
      {"blocking", Flavour::RuleBased, L"whatever", kLauncherPath, 0, 1, true, 0x3A, false},
      {"path in other case", Flavour::RuleBased, L"x", L"/GAMES/sorvo/sorvolauncher.EXE", 1, 1, true, 0x3A, true},
      {"other program", Flavour::RuleBased, L"x", kClientPath, 1, 1, true, 0x3A, false},
      {"name in other case", Flavour::RuleBased, L"sorvo_launcher in", kLauncherPath, 1, 1, true, MatchName, false},
      {"same name", Flavour::RuleBased, L"Sorvo_Launcher in", L"/x", 0, 2, false, MatchName, true},
      {"other group", Flavour::RuleBased, L"x", kLauncherPath, 1, 1, true, MatchGrouping, false},
      {"protocol any", Flavour::RuleBased, L"x", kLauncherPath, 1, 1, true, MatchProtocol, true},
      {"empty mask", Flavour::RuleBased, L"x", L"/x", 0, 2, false, 0, true},
      {"XP: path and enabled", Flavour::Applications, L"x", L"/games/sorvo/SorvoLauncher.exe", 0, 0, true, 0x3A, true},
      {"XP: disabled", Flavour::Applications, L"x", kLauncherPath, 0, 0, false, 0x3A, false},
      {"XP: other program", Flavour::Applications, L"x", kClientPath, 0, 0, true, 0x3A, false},
      {"XP: group and protocol", Flavour::Applications, L"x", kClientPath, 0, 0, true, 0x44, true},
      {"XP: name", Flavour::Applications, L"Sorvo_Launcher In", kLauncherPath, 0, 0, true, MatchName, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store for each row, since an entry left from an earlier row could match and hide a
    // wrong answer. The folder is declared before the variable, so the variable is restored before
    // the folder goes.
    zm::testing::TempFolder folder;
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, (folder / "fw" / "firewall.xml").string());
    if (c.flavour == Flavour::RuleBased) {
      Stored(c.name, c.program, c.action, c.direction, c.enabled);
    } else {
      // The row's action and direction are dropped here, because an application entry has no place
      // for them.
      StoredApplication(c.name, c.program, c.enabled);
    }
    auto kernel = MakeKernel(c.flavour);
    ASSERT_EQ(kernel->Init(), zm::win32::S_OK);
    // Starts as the opposite of the expected answer, so a HasRule that returns S_OK without
    // setting the result fails the row.
    bool found = !c.found;
    EXPECT_EQ(kernel->HasRule(LauncherIn(), c.mask, found), zm::win32::S_OK);
    EXPECT_EQ(found, c.found);
  }
}

// The first and third rules match by path, the third in other case. The first shares its name with
// the client's rule, so removing by name alone could take the wrong one; the kernel therefore
// renames a matching rule before it removes it, as the put_Name and Remove rows of the fault table
// show.
TEST_F(FirewallTest, RemovalTakesExactlyTheMatchingRulesOfASharedName) {
  Stored(L"shared", kLauncherPath, 1, 1, true);
  Stored(L"shared", kClientPath, 1, 1, true);
  Stored(L"other", L"/games/sorvo/sorvolauncher.exe", 1, 1, true);
  Firewall firewall;
  ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
  EXPECT_EQ(firewall.removeRules(LauncherIn(), MakeOpenPortsMask()), zm::win32::S_OK);
  const auto left = StoredRules();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, L"shared");
  EXPECT_EQ(left[0].applicationName, kClientPath);
  EXPECT_TRUE(reports.empty());
}

// Finding nothing is told as a note, never as an error: in the launcher's
// log it is an information line.
TEST_F(FirewallTest, FindingNothingIsANoteAndNoFailure) {
  for (const Flavour flavour : {Flavour::RuleBased, Flavour::Applications}) {
    // The fixture collects notes for the whole test, so the first flavour's two would otherwise
    // count against the second.
    notes.clear();
    Firewall firewall(MakeKernel(flavour));
    ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
    EXPECT_EQ(firewall.removeRules(LauncherIn(), 0x3A), zm::win32::S_OK);
    EXPECT_EQ(firewall.setRulesEnabled(LauncherIn(), 0x3A, false), zm::win32::S_OK);
    EXPECT_EQ(notes, (std::vector<String>{kSkipped, kSkipped}));
    EXPECT_TRUE(reports.empty());
  }
  {
    zm::testing::LogCapture log;
    // Puts the launcher's own handlers back in place of the recording ones, so that the note
    // travels to the log that LogCapture reads.
    SetFirewallErrorHandler(&LogFirewallMessage);
    SetFirewallNoteHandler(&LogFirewallNote);
    Firewall firewall;
    ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
    EXPECT_EQ(firewall.removeRules(LauncherIn(), 0x3A), zm::win32::S_OK);
    const std::vector<std::wstring> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Searched for and not compared whole, so the line may carry other text before the tabs.
    EXPECT_NE(lines[0].find(std::wstring(L" \t\t") + kSkipped), std::wstring::npos) << String(lines[0]).ToUtf8();
  }
  // An empty mask asks nothing of the firewall.
  fw::InjectFault(fw::Call::RulesNewEnum, kAccessDenied);
  // With the enumeration fault armed, a walk over the rules would answer kAccessDenied. S_OK from
  // both calls shows that mask 0 is settled before the walk: HasRule says found even though the
  // store is empty, and RemoveMatched does nothing.
  zm::impl::Firewall_VistaOrLater kernel;
  ASSERT_EQ(kernel.Init(), zm::win32::S_OK);
  bool found = false;
  EXPECT_EQ(kernel.HasRule(LauncherIn(), 0, found), zm::win32::S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(kernel.RemoveMatched(LauncherIn(), 0), zm::win32::S_OK);
}

// Both kernels work on the same store file but on separate lists, so one add through each gives
// one rule and one application entry, and neither disturbs the other.
TEST_F(FirewallTest, BothFlavoursAddDisableAndRemoveTheirEntries) {
  Firewall rules(MakeKernel(Flavour::RuleBased));
  Firewall applications(MakeKernel(Flavour::Applications));
  ASSERT_EQ(rules.Bind(), zm::win32::S_OK);
  ASSERT_EQ(applications.Bind(), zm::win32::S_OK);
  FirewallRule rule = LauncherIn();
  // Values that differ from the launcher's usual empty description and protocol 256, so the checks
  // below prove they were carried over and not filled in by default.
  rule.description = L"why";
  rule.protocol = 17;
  for (Firewall* firewall : {&rules, &applications}) ASSERT_EQ(firewall->addRule(rule), zm::win32::S_OK);

  auto stored = StoredRules();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, L"Sorvo_Launcher in");
  EXPECT_EQ(stored[0].description, L"why");
  EXPECT_EQ(stored[0].applicationName, kLauncherPath);
  EXPECT_EQ(stored[0].grouping, L"Sorvo");
  EXPECT_EQ(stored[0].protocol, 17);
  EXPECT_EQ(stored[0].action, 1);
  EXPECT_EQ(stored[0].direction, 1);
  EXPECT_TRUE(stored[0].enabled);
  auto apps = StoredApplications();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, L"Sorvo_Launcher in");
  EXPECT_EQ(apps[0].processImageFileName, kLauncherPath);
  EXPECT_TRUE(apps[0].enabled);

  // The pattern's own enabled flag selects the entries, while the last argument is the state they
  // get. The pattern still says enabled here, which matches what was just added.
  for (Firewall* firewall : {&rules, &applications}) {
    ASSERT_EQ(firewall->setRulesEnabled(rule, 0x3A, false), zm::win32::S_OK);
  }
  EXPECT_FALSE(StoredRules()[0].enabled);
  EXPECT_FALSE(StoredApplications()[0].enabled);
  // The entries are now disabled and 0x3A compares that flag. With the pattern left at enabled,
  // removeRules would match nothing, still answer S_OK with a note, and leave both entries in
  // place.
  rule.enabled = false;
  for (Firewall* firewall : {&rules, &applications}) ASSERT_EQ(firewall->removeRules(rule, 0x3A), zm::win32::S_OK);
  EXPECT_TRUE(StoredRules().empty());
  EXPECT_TRUE(StoredApplications().empty());
  EXPECT_TRUE(reports.empty());
}

// One failing call: the operation answers its code, the reporter tells it
// once under the call's text, and a rule whose making failed is not added.
TEST_F(FirewallTest, EveryFailingCallIsReportedOnceAndPassedThrough) {
  using Operation = std::function<HRESULT(Firewall&)>;
  const FirewallRule pattern = LauncherIn();
  // The operations are named objects because the table keeps references to them and the loop tells
  // them apart by address; std::function values cannot be compared with each other.
  const Operation bind = [](Firewall& f) { return f.Bind(); };
  const Operation add = [&](Firewall& f) { return f.addRule(pattern); };
  const Operation remove = [&](Firewall& f) { return f.removeRules(pattern, 0x3A); };
  const Operation disable = [&](Firewall& f) { return f.setRulesEnabled(pattern, 0x3A, false); };
  // skip is the number of calls let through before the fault strikes. One platform call can appear
  // in several rows, because the report's text depends on the operation: a failing RulePutName
  // reads differently during add and during remove. GetAuthorizedApplications stands under add and
  // remove and not under bind, since the application kernel fetches that list for each operation.
  const struct {
    Flavour flavour;
    fw::Call call;
    unsigned skip;
    const Operation& operation;
    const wchar_t* text;
  } cases[] = {
      {Flavour::RuleBased, fw::Call::CreatePolicy, 0, bind, L"CoCreateInstance for NetFwPolicy2 failed"},
      {Flavour::RuleBased, fw::Call::GetRules, 0, bind, L"NetFwPolicy2::get_Rules failed"},
      {Flavour::RuleBased, fw::Call::CreateRule, 0, add, L"CoCreateInstance for NetFwRule failed"},
      {Flavour::RuleBased, fw::Call::RulePutName, 0, add, L"INetFwRules::put_*** failed"},
      {Flavour::RuleBased, fw::Call::RulePutGrouping, 0, add, L"INetFwRules::put_*** failed"},
      {Flavour::RuleBased, fw::Call::RulesAdd, 0, add, L"INetFwRules::Add failed"},
      {Flavour::RuleBased, fw::Call::RulesNewEnum, 0, remove, L"for_each_com_item get__NewEnum failed"},
      {Flavour::RuleBased, fw::Call::RuleGetApplicationName, 0, remove, L"testPath failed"},
      {Flavour::RuleBased, fw::Call::RuleGetAction, 0, disable, L"testAction failed"},
      {Flavour::RuleBased, fw::Call::RuleGetDirection, 0, remove, L"testDirection failed"},
      {Flavour::RuleBased, fw::Call::RuleGetEnabled, 0, remove, L"testEnabled failed"},
      {Flavour::RuleBased, fw::Call::RulePutName, 0, remove, L"INetFwRule::put_Name failed"},
      {Flavour::RuleBased, fw::Call::RulesRemove, 0, remove, L"INetFwRules::Remove failed"},
      {Flavour::RuleBased, fw::Call::RulePutEnabled, 0, disable, L"INetFwRule::put_Enabled failed"},
      {Flavour::Applications, fw::Call::CreateManager, 0, bind, L"CoCreateInstance for NetFwMgr failed"},
      {Flavour::Applications, fw::Call::GetLocalPolicy, 0, bind, L"NetFwMgr::get_LocalPolicy failed"},
      {Flavour::Applications, fw::Call::GetCurrentProfile, 0, bind, L"INetFwPolicy::get_CurrentProfile failed"},
      {Flavour::Applications, fw::Call::GetAuthorizedApplications, 0, add,
       L"INetFwProfile::get_AuthorizedApplications failed"},
      {Flavour::Applications, fw::Call::GetAuthorizedApplications, 0, remove,
       L"INetFwProfile::get_AuthorizedApplications failed"},
      {Flavour::Applications, fw::Call::CreateApplication, 0, add,
       L"CoCreateInstance for NetFwAuthorizedApplication failed"},
      {Flavour::Applications, fw::Call::ApplicationPutEnabled, 0, add, L"NetFwAuthorizedApplication::put_*** failed"},
      {Flavour::Applications, fw::Call::ApplicationsAdd, 0, add, L"NetFwAuthorizedApplications::Add failed"},
      {Flavour::Applications, fw::Call::ApplicationsNewEnum, 0, disable, L"for_each_com_item get__NewEnum failed"},
      {Flavour::Applications, fw::Call::ApplicationGetEnabled, 0, remove, L"testEnabled failed"},
      // The matcher reads the program first; the removal reads it again.
      {Flavour::Applications, fw::Call::ApplicationGetProcessImageFileName, 1, remove,
       L"INetFwAuthorizedApplication::get_ProcessImageFileName failed"},
      {Flavour::Applications, fw::Call::ApplicationsRemove, 0, remove, L"INetFwAuthorizedApplications::Remove failed"},
      {Flavour::Applications, fw::Call::ApplicationPutEnabled, 0, disable,
       L"INetFwAuthorizedApplication::put_Enabled failed"},
  };
  // Two codes for every row show that the code is passed through unchanged and that the system
  // text follows it.
  for (const HRESULT code : {kAccessDenied, kServiceMissing}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << " code " << std::hex << code);
      zm::testing::TempFolder folder;
      zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, (folder / "fw" / "firewall.xml").string());
      // One entry the pattern matches.
      if (c.flavour == Flavour::RuleBased) {
        Stored(L"present", kLauncherPath, 1, 1, true);
      } else {
        StoredApplication(L"present", kLauncherPath, true);
      }
      Firewall firewall(MakeKernel(c.flavour));
      // Binding here, before the fault is armed, keeps the fault for the operation itself. The
      // bind rows must skip it: a second Bind on a bound object returns S_OK without connecting.
      if (&c.operation != &bind) {
        ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
      }
      // Reports from earlier rows are still in the vector, and the comparison below expects
      // exactly one.
      reports.clear();
      fw::InjectFault(c.call, code, c.skip);
      EXPECT_EQ(c.operation(firewall), code);
      // Disarms before the next row, so that a fault its operation did not use up cannot strike
      // there.
      fw::ClearFaults();
      const String systemText = code == kAccessDenied ? String(L"Permission denied")
                                                      : String(L"There are no more endpoints available from the "
                                                               L"endpoint mapper.");
      EXPECT_EQ(reports, (std::vector<String>{Report(c.text, static_cast<std::uint32_t>(code), systemText.c_str())}));
      // One entry was seeded, so after a failed add a count of 1 means that nothing was added, and
      // after a failed remove that nothing was taken.
      const std::size_t entries =
          c.flavour == Flavour::RuleBased ? StoredRules().size() : StoredApplications().size();
      // Nothing was lost: a rule whose removal failed stays, renamed.
      EXPECT_EQ(entries, 1u);
      // The failed disable must not have changed the flag, and a failed removal must not have
      // disabled the rule on its way.
      if (&c.operation == &disable || &c.operation == &remove) {
        const bool enabled =
            c.flavour == Flavour::RuleBased ? StoredRules()[0].enabled : StoredApplications()[0].enabled;
        EXPECT_TRUE(enabled);
      }
      // A connection that fails at a late step, such as GetRules after CreatePolicy succeeded,
      // must not count as bound.
      if (&c.operation == &bind) {
        EXPECT_FALSE(firewall.IsBound());
      }
    }
  }
}

TEST_F(FirewallTest, AFailureHalfWayLeavesWhatWasDone) {
  // Four rules alike in every field, name included, so only their place in the store tells them
  // apart afterwards.
  for (int i = 0; i < 4; ++i) Stored(L"r", kLauncherPath, 1, 1, true);
  Firewall firewall;
  ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
  // Skipping 2 lets the first and second put_Enabled pass and fails the third. Nothing is rolled
  // back: rules 0 and 1 stay disabled, 2 and 3 stay enabled, and the caller gets the failing
  // call's code. A caller must therefore expect a partly changed store after an error.
  fw::InjectFault(fw::Call::RulePutEnabled, kAccessDenied, 2);
  EXPECT_EQ(firewall.setRulesEnabled(LauncherIn(), 0x3A, false), kAccessDenied);
  const auto stored = StoredRules();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_FALSE(stored[0].enabled);
  EXPECT_FALSE(stored[1].enabled);
  EXPECT_TRUE(stored[2].enabled);
  EXPECT_TRUE(stored[3].enabled);
}

TEST_F(FirewallTest, AStoreTheUserMayNotWriteRefusesChanges) {
  Stored(L"present", kLauncherPath, 1, 1, true);
  // Seeding comes first because it creates the file, and it needs the write permission taken away
  // here.
  ASSERT_EQ(::chmod(StorePath().c_str(), 0400), 0);
  const std::string before = zm::testing::ReadBytes(StorePath());
  // File modes do not hold root back, so a test run as root would write through 0400 and see no
  // refusal.
  zm::testing::RunUnprivileged(folder_.path(), [&] {
    Firewall firewall;
    // Binding succeeds on a store that can only be read; the refusal comes with the first change.
    ASSERT_EQ(firewall.Bind(), zm::win32::S_OK);
    EXPECT_EQ(firewall.addRule(LauncherIn()), kAccessDenied);
    // The seeded rule matches the pattern, so the call gets as far as put_Enabled. Without a match
    // it would end in S_OK and a note, and the write would go untested.
    EXPECT_EQ(firewall.setRulesEnabled(LauncherIn(), 0x3A, false), kAccessDenied);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], Report(L"INetFwRules::Add failed", 0x80070005, L"Permission denied"));
    EXPECT_EQ(reports[1], Report(L"INetFwRule::put_Enabled failed", 0x80070005, L"Permission denied"));
  });
  // Compared byte for byte, which also catches a file that was rewritten with the same rules or
  // cut short by a refused change.
  EXPECT_EQ(zm::testing::ReadBytes(StorePath()), before);
}

}  // namespace
