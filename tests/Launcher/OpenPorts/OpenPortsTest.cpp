/*
 * Checks the job that stores the launcher's allow rules and opens its listen ports, first in
 * process and then as a program of its own. The in-process tests hand the job a scripted host
 * firewall and two sinks, then compare the returned word, the lines written, the ports asked for
 * and the rules left in the store. The process tests copy the open-ports program into a game
 * folder, run it against a private system bus and read its output and exit word, or call the
 * launcher's functions that start it. Both halves share the builders of expected lines, so the
 * wording and order of the steps are fixed in one place.
 */
#include "Launcher/OpenPorts/OpenPorts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Base/Errors/ErrorText.h"
#include "Launcher/Firewall/FirewallFixture.h"
#include "Launcher/Firewall/FirewallRule.h"
#include "Launcher/Firewall/NoHostFirewall.h"
#include "Launcher/OpenPorts/ListenPorts.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Firewall/FirewallFaults.h"
#include "support/Processes/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/Processes/Unprivileged.h"

namespace fw = zm::platform::firewall;
using zm::String;
using zm::win32::HRESULT;

namespace {

using zm::testing::kAccessDenied;
using zm::testing::kExists;
using zm::testing::kNotFound;
using zm::testing::kServiceMissing;
// The fields add up as 1 << 24 for the marker, 4 << 6 for the mode and 17 in the low bits:
// 0x01000000 + 0x100 + 0x11. The result starts at bit 12 and is 0 here. With result 401 (0x191)
// the word becomes 0x01191111.
constexpr std::uint32_t kSuccessWord = 0x01000111;

// The word of a result: marker 1, mode 4, reason 17.
std::uint32_t Word(std::uint32_t result) { return kSuccessWord | (result << 12); }

// A format, not a finished line: the name of the rule takes the place of %s. Three of the four
// rules get it, since the listen ports belong to the launcher's inbound rule.
constexpr const wchar_t* kNoPortsLine =
    L"Open ports: rule=\"%s\"; ports=none (host rules are per port, and no port listens for this rule)";

// What an empty rule store gives, line by line, for the launcher in folder:
// hostLine first (what the host's firewall is), then the steps, the
// launcher's inbound rule with openLine for its ports.
std::vector<String> EmptyStoreLines(const String& folder, const String& hostLine, const String& openLine) {
  // A search that found nothing is a plain progress line, no error.
  const String skipped = L"FirewallKernel::gatherMatchedAndProcess skipped, no matching rules has been found";
  // Success is reported in the same form as an error, with code 0, so each step closes with a line
  // of one shape whatever its outcome.
  const String ok = L". Error(0x00000000): The operation completed successfully.";
  // The order counts: the job goes through the rules in this order in each of its three passes,
  // and the tests compare the whole list of lines, not a set.
  const std::pair<const wchar_t*, const wchar_t*> rules[] = {
      {L"Sorvo_Launcher in", L"SorvoLauncher.exe"},
      {L"Sorvo_Launcher out", L"SorvoLauncher.exe"},
      {L"Sorvo in", L"sorvo.exe"},
      {L"Sorvo out", L"sorvo.exe"},
  };
  // The result has 37 lines: the host line, then three passes over four rules with three lines
  // each. Index 2 is the first "skipped" line, which the test of the second run picks out by that
  // index, so a line added before it breaks that test.
  std::vector<String> lines{hostLine};
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Disable block rules: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    lines.push_back(skipped);
    lines.push_back(String(L"Disable block rules") + ok);
  }
  // Removal is a pass of its own after all the disabling, and adding comes after all the removal.
  // A job that finished one rule before starting the next would give the same lines in another
  // order and fail the comparison.
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Remove allow rules: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    lines.push_back(skipped);
    lines.push_back(String(L"Remove allow rules") + ok);
  }
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Add allow rule: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    // One side is made a std::wstring so that the texts are compared; two bare wchar_t pointers
    // would compare addresses.
    lines.push_back(name == std::wstring(L"Sorvo_Launcher in") ? openLine : String::Format(kNoPortsLine, name));
    lines.push_back(String(L"Add allow rule") + ok);
  }
  return lines;
}

String NoFirewallLine(const wchar_t* ports) {
  return String::Format(L"Open ports: rule=\"Sorvo_Launcher in\"; ports=%s; nothing to open, no host firewall "
                        L"blocks them",
                        ports);
}

// The line appears once for both protocols and both settings, although firewalld is asked four
// times: tcp and udp, each for runtime and permanent.
String FirewalldLine(const wchar_t* ports, const wchar_t* zone) {
  return String::Format(L"Open ports: rule=\"Sorvo_Launcher in\"; ports=%s; firewalld zone=\"%s\"; runtime and "
                        L"permanent",
                        ports, zone);
}

// The host's firewall as a test sets it: firewalld's answers and the
// firewall services seen, with every port asked for recorded.
class ScriptedHostFirewall : public fw::HostFirewall {
 public:
  fw::HostAnswer DefaultZone() override { return zone; }
  // The request is recorded before the scripted answer is given, so a refused port is listed too.
  // That lets a test see how far the job went before it gave up. An entry reads like "home
  // 6881-6891/tcp permanent".
  fw::HostAnswer AddPort(const std::string& name, const fw::PortRange& ports, const std::string& protocol,
                         bool permanent) override {
    added.push_back(name + " " + fw::FormatPortRange(ports) + "/" + protocol + (permanent ? " permanent" : " runtime"));
    return change;
  }
  fw::ServicesSeen ActiveServices() override { return services; }

  // By default the host has neither firewalld nor systemd, so the job finds nothing that blocks
  // the ports and succeeds. The answer for a change is Done, but with these defaults nobody asks
  // for one.
  fw::HostAnswer zone{fw::HostOutcome::NotRunning, "not on the bus"};
  fw::HostAnswer change{fw::HostOutcome::Done, ""};
  fw::ServicesSeen services{fw::HostOutcome::NotRunning, "no systemd", {}};
  std::vector<std::string> added;
};

// The words "not on the bus" and "no systemd" are the details from the defaults of
// ScriptedHostFirewall, carried into the line. A change to those defaults has to be made here as
// well.
const String kNoHostLine =
    L"Host firewall: none active (firewalld is not on the system bus: not on the bus; systemd is not on the system "
    L"bus: no systemd; ufw not enabled)";

class OpenPortsTest : public zm::testing::FirewallFixture {
 protected:
  // Runs the job in this process against the scripted host with ports from 6881. Lines and errors
  // pile up over several runs, so a test that looks at the second run clears them first.
  zm::utils::TerminationCode Run() {
    // One sequence of lines as the console shows them; the error reports
    // also apart.
    const OpenPorts::Handler sink = [this](const String& text) { lines.push_back(text); };
    const OpenPorts::Handler errorSink = [this](const String& text) {
      lines.push_back(text);
      errors.push_back(text);
    };
    // The error sink comes first and the progress sink second. Both take the same type, so
    // swapping them would compile and put progress lines among the errors.
    return OpenPorts::Execute(errorSink, sink, host, ListenPortsFrom(6881));
  }
  bool Has(const String& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  std::vector<String> lines;
  std::vector<String> errors;
  ScriptedHostFirewall host;
};

TEST_F(OpenPortsTest, ClassesStepsAndDescriptions) {
  // These pairs hold in both directions: each code gives its class and each class gives back the
  // same code.
  const std::pair<HRESULT, std::uint32_t> classes[] = {
      {0, 0}, {kAccessDenied, 1}, {kServiceMissing, 2}, {kNotFound, 3}, {kExists, 4}, {zm::win32::E_FAIL, 5},
  };
  for (const auto& [code, errorClass] : classes) {
    EXPECT_EQ(OpenPorts::HresultToClass(code), errorClass);
    EXPECT_EQ(OpenPorts::ClassToHresult(errorClass), code);
  }
  // Here the way back is lost: an unlisted code falls into class 5, and class 5 stands for E_FAIL.
  // A class outside the table, such as 77, becomes E_FAIL as well.
  EXPECT_EQ(OpenPorts::HresultToClass(zm::win32::E_UNEXPECTED), 5u);
  EXPECT_EQ(OpenPorts::ClassToHresult(77), zm::win32::E_FAIL);

  // A result is a step's base plus the class of the error: 103 is a search (100) that ended in not
  // found (3), 401 a removal (400) that was denied (1). Class 0 reads as success, as in 300.
  // Results beyond the known bases, such as 550 and 999, are described as a removal with E_FAIL.
  const std::pair<std::uint32_t, String> descriptions[] = {
      {0, L"Openports operation: succeed"},
      {300, L"Add firewall rule: succeed"},
      {2, zm::utils::FormatErrorCode(L"Openports operation failed", kServiceMissing)},
      {401, zm::utils::FormatErrorCode(L"Remove firewall rule failed", kAccessDenied)},
      {999, zm::utils::FormatErrorCode(L"Remove firewall rule failed", zm::win32::E_FAIL)},
      {103, zm::utils::FormatErrorCode(L"Firewall rule search failed", kNotFound)},
      {204, zm::utils::FormatErrorCode(L"Disable firewall rule failed", kExists)},
      {550, zm::utils::FormatErrorCode(L"Remove firewall rule failed", zm::win32::E_FAIL)},
  };
  for (const auto& [result, text] : descriptions) EXPECT_EQ(OpenPorts::DescribeResult(Word(result)), text) << result;
  // A word that is no open-ports word is judged by its result bits all the same.
  EXPECT_EQ(OpenPorts::DescribeResult(401u << 12), zm::utils::FormatErrorCode(L"Remove firewall rule failed",
                                                                                kAccessDenied));
  // Asked for the base 500 directly, the name falls back to the general one, unlike the
  // description of result 550 above.
  EXPECT_EQ(OpenPorts::OperationName(500), L"Openports operation");
}

TEST_F(OpenPortsTest, AnEmptyStoreGetsTheFourRulesAndASecondRunReplacesThem) {
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  // Comparing the full list pins the order of the passes as well as their wording, and shows that
  // no extra line slips in.
  EXPECT_EQ(lines, EmptyStoreLines(kGameFolder, kNoHostLine, NoFirewallLine(L"6881-6891/tcp, 6881-6891/udp")));
  // Searches that found nothing are no errors.
  EXPECT_TRUE(errors.empty()) << errors.front().ToUtf8();
  const auto first = StoredRules();
  ASSERT_EQ(first.size(), 4u);
  const auto expected = MakeAllowRules();
  // The rules are compared by position, so they must be stored in the order in which
  // MakeAllowRules returns them.
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, expected[i].name);
    EXPECT_EQ(first[i].applicationName, expected[i].applicationPath);
    EXPECT_EQ(first[i].direction, expected[i].direction);
    EXPECT_EQ(first[i].grouping, L"Sorvo");
    EXPECT_EQ(first[i].action, 1);
    EXPECT_TRUE(first[i].enabled);
  }

  // Run appends to the lines, and the count below must cover the second run alone.
  lines.clear();
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  const auto second = StoredRules();
  ASSERT_EQ(second.size(), 4u);
  // Still four rules with the same names: the old ones were removed before the new ones were
  // added, so repeated runs do not pile up duplicates.
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].name, expected[i].name);
  // Only the disabling found nothing this time.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), EmptyStoreLines(kGameFolder, L"", L"")[2]), 4);
}

// The third argument of Stored is the action, 0 for the blocker and 1 for allow, and the last one
// tells whether the rule is enabled. "SORVO.exe" shows that letter case in the path does not
// protect an old rule from removal.
TEST_F(OpenPortsTest, BlockingRulesAreDisabledAndOldAllowRulesRemovedWhateverTheirNames) {
  Stored(L"blocker", kLauncherPath, 0, 1, true);
  Stored(L"old allow", L"/GAMES/Sorvo/SORVO.exe", 1, 2, true);
  Stored(L"disabled allow", kClientPath, 1, 2, false);
  Stored(L"someone else", L"/usr/bin/other", 1, 1, true);
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  std::vector<std::wstring> names;
  for (const auto& rule : StoredRules()) names.push_back(rule.name + (rule.enabled ? L"" : L" (off)"));
  // The blocker is switched off but kept, the enabled allow rule is gone, and the allow rule that
  // was already disabled stays as it was, as does the rule for another program. The new rules
  // follow the ones that remain.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"blocker (off)", L"disabled allow (off)", L"someone else",
                                              L"Sorvo_Launcher in", L"Sorvo_Launcher out", L"Sorvo in",
                                              L"Sorvo out"}));
}

// Each step that fails ends the job with its base and the class of its code.
TEST_F(OpenPortsTest, TheWordNamesTheFailingStepAndKind) {
  // Each result is the base of the step the faulty call belongs to plus the class of the code.
  // RulesNewEnum, for one, is first needed while looking for block rules, so its fault ends the
  // disabling step: 200 + 2 = 202. CreateRule with E_UNEXPECTED gives 300 + 5 = 305.
  const struct {
    fw::Call call;
    HRESULT code;
    std::uint32_t result;
    const wchar_t* lastLine;
  } cases[] = {
      {fw::Call::CreatePolicy, kServiceMissing, 2, L"Firewall binding failed"},
      {fw::Call::GetRules, kAccessDenied, 1, L"Firewall binding failed"},
      {fw::Call::RulePutEnabled, kAccessDenied, 201, L"Disable block rules"},
      {fw::Call::RulesNewEnum, kServiceMissing, 202, L"Disable block rules"},
      {fw::Call::RulesRemove, kAccessDenied, 401, L"Remove allow rules"},
      {fw::Call::RulePutName, kNotFound, 403, L"Remove allow rules"},
      {fw::Call::RulesAdd, kServiceMissing, 302, L"Add allow rule"},
      {fw::Call::RulesAdd, kNotFound, 303, L"Add allow rule"},
      {fw::Call::RulesAdd, kExists, 304, L"Add allow rule"},
      {fw::Call::CreateRule, zm::win32::E_UNEXPECTED, 305, L"Add allow rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    zm::testing::TempFolder folder;
    // A fresh store for each case keeps rules left by one failed run from changing what the next
    // one finds. The variable is declared after the folder, so it is restored before the folder
    // goes away.
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, (folder / "fw" / "firewall.xml").string());
    // Something for the disabling and the removal to find.
    Stored(L"blocker", kLauncherPath, 0, 1, true);
    // Without an enabled allow rule for the launcher the removal step would have nothing to
    // remove, and the RulesRemove fault would not be met.
    Stored(L"old allow", kLauncherPath, 1, 1, true);
    lines.clear();
    // The fault is set after the rules are stored, so that it is meant for the job alone. It is
    // cleared before the checks, because a failing ASSERT leaves the test at once and would carry
    // the fault into later tests.
    fw::InjectFault(c.call, c.code);
    const zm::utils::TerminationCode word = Run();
    fw::ClearFaults();
    EXPECT_EQ(word.GetCode(), Word(c.result));
    EXPECT_EQ(word.GetMode(), 4u);
    EXPECT_EQ(word.GetReason(), 17u);
    ASSERT_FALSE(lines.empty());
    // The last line carries the original code, while the word keeps just its class: E_UNEXPECTED
    // can be read here but is a mere 5 in the word.
    EXPECT_EQ(lines.back(), zm::utils::FormatErrorCode(c.lastLine, c.code));
  }
}

TEST_F(OpenPortsTest, AnUnwritableStoreEndsWithTheStepThatWrites) {
  // Nothing to disable or remove: the store is only read until the rules
  // are added. Then a blocking rule to disable.
  const struct {
    // Without a blocker the first write is the adding of a rule, which gives 301; with one it is
    // the disabling, which gives 201.
    bool blocker;
    std::uint32_t result;
  } cases[] = {{false, 301}, {true, 201}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    zm::testing::TempFolder folder;
    const std::string path = (folder / "fw" / "firewall.xml").string();
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, path);
    // A rule for another program makes sure the store file exists, so that its mode can be
    // changed, while giving the job nothing to disable or remove.
    Stored(L"unrelated", L"/usr/bin/other", 1, 1, true);
    if (c.blocker) Stored(L"blocker", kLauncherPath, 0, 1, true);
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    const std::string before = zm::testing::ReadBytes(path);
    // The job runs without privileges because root may write to a file whatever its mode bits say;
    // as root, mode 0400 would not make the step fail.
    zm::testing::RunUnprivileged(folder.path(), [&] { EXPECT_EQ(Run().GetCode(), Word(c.result)); });
    // The bytes must be unchanged: a failed write may not leave a shortened or half-written store
    // behind.
    EXPECT_EQ(zm::testing::ReadBytes(path), before);
  }
}

// What the host's firewall is decides what the job asks of it and answers.
TEST_F(OpenPortsTest, TheHostFirewallDecidesTheAnswer) {
  using fw::HostOutcome;
  // The order of the requests is part of the expectation: both protocols for the running firewall
  // first, then both for the permanent settings.
  const std::vector<std::string> all = {"home 6881-6891/tcp runtime", "home 6881-6891/udp runtime",
                                        "home 6881-6891/tcp permanent", "home 6881-6891/udp permanent"};
  // After a refusal the job stops, so the first request is also the last and nothing reaches the
  // permanent settings.
  const std::vector<std::string> first = {all[0]};
  const fw::ServicesSeen kNoSystemd{HostOutcome::NotRunning, "no systemd", {}};
  const struct {
    const char* what;
    fw::HostAnswer zone;
    fw::HostAnswer change;
    fw::ServicesSeen services;
    std::int32_t firstPort;
    std::uint32_t result;
    const wchar_t* pageText;
    std::vector<std::string> added;
    // The count of stored rules shows where the job ended: 4 after success, 0 when the host
    // firewall could not be used at all, and 1 when opening the ports failed, since the launcher's
    // inbound rule is already stored by then and is not taken back. Port 0 also leaves 1 rule, but
    // no request was made.
    std::size_t rules;
  } cases[] = {
      {"firewalld opens the ports", {HostOutcome::Done, "home"}, {HostOutcome::Done, ""}, kNoSystemd, 6881, 0,
       L"OPENPORTS_SUCCEED", all, 4},
      {"polkit refuses", {HostOutcome::Done, "home"}, {HostOutcome::AccessDenied, "Not authorized"}, kNoSystemd, 6881, 301,
       L"OPENPORTS_ERROR_ACCESS_DENIED", first, 1},
      {"firewalld fails", {HostOutcome::Done, "home"}, {HostOutcome::Failed, "INVALID_PORT"}, kNoSystemd, 6881, 305,
       L"OPENPORTS_ERROR_UNKNOWN", first, 1},
      {"firewalld goes away", {HostOutcome::Done, "home"}, {HostOutcome::NotRunning, "gone"}, kNoSystemd, 6881, 302,
       L"OPENPORTS_ERROR_FIREWALL_UNMANAGED", first, 1},
      {"the session takes any free port", {HostOutcome::Done, "home"}, {HostOutcome::Done, ""}, kNoSystemd, 0, 305,
       L"OPENPORTS_ERROR_UNKNOWN", {}, 1},
      {"no firewall at all", {HostOutcome::NotRunning, "not on the bus"}, {HostOutcome::Done, ""}, kNoSystemd, 6881, 0,
       L"OPENPORTS_SUCCEED", {}, 4},
      {"no firewall service active", {HostOutcome::NotRunning, "x"}, {HostOutcome::Done, ""},
       {HostOutcome::Done, "", {}}, 6881, 0, L"OPENPORTS_SUCCEED", {}, 4},
      {"a firewall service without firewalld", {HostOutcome::NotRunning, "x"}, {HostOutcome::Done, ""},
       {HostOutcome::Done, "", {"nftables.service", "ferm.service"}}, 6881, 2,
       L"OPENPORTS_ERROR_FIREWALL_UNMANAGED", {}, 0},
      {"systemd will not tell", {HostOutcome::NotRunning, "x"}, {HostOutcome::Done, ""},
       {HostOutcome::Failed, "denied", {}}, 6881, 5, L"OPENPORTS_ERROR_UNKNOWN", {}, 0},
      {"firewalld will not tell its zone", {HostOutcome::AccessDenied, "denied"}, {HostOutcome::Done, ""},
       kNoSystemd, 6881, 1, L"OPENPORTS_ERROR_ACCESS_DENIED", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zm::testing::TempFolder folder;
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, (folder / "fw" / "firewall.xml").string());
    ScriptedHostFirewall scripted;
    scripted.zone = c.zone;
    scripted.change = c.change;
    scripted.services = c.services;
    lines.clear();
    const OpenPorts::Handler sink = [this](const String& text) { lines.push_back(text); };
    // Both sinks write to the same list, so the last line is the closing one whether it was sent
    // as an error or as progress.
    const std::uint32_t word = OpenPorts::Execute(sink, sink, scripted, ListenPortsFrom(c.firstPort)).GetCode();
    EXPECT_EQ(word, Word(c.result));
    EXPECT_EQ(String(OpenPorts::PageTextKey(word)), c.pageText);
    EXPECT_EQ(scripted.added, c.added);
    EXPECT_EQ(StoredRules().size(), c.rules);
    if (c.result == 0) {
      EXPECT_TRUE(Has(c.zone.outcome == HostOutcome::Done
                          ? FirewalldLine(L"6881-6891/tcp, 6881-6891/udp", L"home")
                          : NoFirewallLine(L"6881-6891/tcp, 6881-6891/udp")));
    } else {
      ASSERT_FALSE(lines.empty());
      // Results below 100 have base 0 and come from binding to the firewall, before any rule is
      // touched; the other failures in this table, 301 to 305, come from adding a rule.
      const String step = c.result < 100 ? L"Firewall binding failed. Error(" : L"Add allow rule. Error(";
      EXPECT_EQ(lines.back().substr(0, step.size()), step);
    }
  }
}

TEST_F(OpenPortsTest, TheListenPortsComeFromTheConfiguration) {
  // The range is the first port and the ten after it, cut off at 65535: 65530 would reach 65540
  // and ends at 65535. A range of one port is written without a dash, and 0 gives an empty range,
  // with no fixed port to open.
  const struct {
    std::int32_t first;
    const char* range;
  } ranges[] = {{6881, "6881-6891"}, {65530, "65530-65535"}, {65535, "65535"}, {0, "0"}};
  for (const auto& r : ranges) EXPECT_EQ(fw::FormatPortRange(ListenPortsFrom(r.first)), r.range) << r.first;
  EXPECT_TRUE(ListenPortsFrom(0).Empty());

  // A missing entry, a number above 65535 and a text that is no XML all lead to the default 6881
  // instead of an error.
  const struct {
    const char* text;
    std::int32_t first;
  } files[] = {
      {"<?xml version=\"1.0\"?>\n<info><torrent_ports_begin>7000</torrent_ports_begin></info>\n", 7000},
      {"<?xml version=\"1.0\"?>\n<info><lang>en</lang></info>\n", 6881},
      {"<?xml version=\"1.0\"?>\n<info><torrent_ports_begin>99999</torrent_ports_begin></info>\n", 6881},
      {"not a configuration", 6881},
  };
  for (const auto& f : files) {
    zm::testing::WriteBytes((folder_ / "SorvoLauncher.cfg").string(), f.text);
    EXPECT_EQ(ReadConfiguredFirstPort(String((folder_ / "SorvoLauncher.cfg").c_str())), f.first) << f.text;
  }
  EXPECT_EQ(ReadConfiguredFirstPort(String((folder_ / "missing.cfg").c_str())), 6881);
}

// The mode as its own process: "<launcher> -openports" in the game folder.
class OpenPortsProcessTest : public OpenPortsTest {
 protected:
  static constexpr const char* kFirewalld = "org.fedoraproject.FirewallD1";

  // The program takes the folder of its own executable as the game folder, so copying it into
  // game_ is what points it there. LauncherPaths is set for the test's process as well, because
  // RunElevated and RunForPage are called from here and have to find the copy.
  OpenPortsProcessTest() {
    std::filesystem::create_directory(game_);
    std::filesystem::copy_file(OPENPORTS_CHILD, game_ / "SorvoLauncher");
    zm::utils::LauncherPaths::Instance().Init(String(game_.c_str()).c_str(), L"SorvoLauncher.exe");
  }

  // The mode run to its end: its output lines and its word.
  std::vector<String> RunMode(std::uint32_t& word) {
    zm::testing::ChildProcess child({(game_ / "SorvoLauncher").string(), "-openports"});
    const pid_t pid = child.pid();
    std::vector<String> output;
    // Reading stops at the first empty line, which is also what the end of the output gives, so an
    // empty line printed by the mode would cut the list short.
    for (std::string line; !(line = child.ReadLine()).empty();) output.emplace_back(String(line.c_str()));
    // Our child stays a zombie until reaped: its start time can be read.
    const auto start = zm::platform::ProcessStartTime(pid);
    EXPECT_TRUE(start);
    const int status = child.Wait();
    // A process's exit status holds 8 bits, too few for the word, so the word is fetched by pid
    // and start time along with the status. If it cannot be had the result is 0, which no check
    // takes for success because the success word has its marker set.
    word = start ? zm::platform::TakeExitWord(pid, *start, status).value_or(0) : 0;
    return output;
  }

  // With the search bound to position 0, rfind looks at the start alone and does not scan the rest
  // of the text.
  static bool StartsWith(const String& text, const wchar_t* head) { return text.rfind(head, 0) == 0; }

  // What the stand-in holds, as gdbus prints it.
  static std::string RuntimePorts(zm::testing::PrivateSystemBus& bus, const std::string& zone) {
    // The running ports are asked of firewalld's main object with the zone as an argument; the
    // permanent ones below belong to an object whose path ends in the zone.
    return bus.Call(kFirewalld, "/org/fedoraproject/FirewallD1", "org.fedoraproject.FirewallD1.zone.getPorts", {zone})
        .second;
  }
  static std::string PermanentPorts(zm::testing::PrivateSystemBus& bus, const std::string& zone) {
    return bus
        .Call(kFirewalld, "/org/fedoraproject/FirewallD1/config/zone/" + zone,
              "org.fedoraproject.FirewallD1.config.zone.getPorts")
        .second;
  }

  std::filesystem::path game_ = folder_ / "game";
  zm::testing::ScopedEnvironment noDisplay_{"DISPLAY", ""};
  zm::testing::NoHostFirewall noHost_;
};

TEST_F(OpenPortsProcessTest, TheModeWritesItsStepsInOrderAndEndsWithItsWord) {
  ::unsetenv("DISPLAY");
  std::uint32_t word = 0;
  std::vector<String> output = RunMode(word);
  // No system bus at all: nothing on it can filter.
  ASSERT_FALSE(output.empty());
  // The middle of the host line holds the bus error, which depends on the machine, so its head and
  // tail are checked and the line itself then goes into the expected list.
  EXPECT_TRUE(StartsWith(output[0], L"Host firewall: none active (firewalld is not on the system bus: "))
      << output[0].ToUtf8();
  EXPECT_TRUE(output[0].EndsWith(L"; ufw not enabled)")) << output[0].ToUtf8();
  EXPECT_EQ(output, EmptyStoreLines(String(game_.c_str()), output[0],
                                    NoFirewallLine(L"6881-6891/tcp, 6881-6891/udp")));
  for (const String& line : output) EXPECT_FALSE(StartsWith(line, L"Firewall internal error")) << line.ToUtf8();
  EXPECT_EQ(word, kSuccessWord);
  EXPECT_EQ(StoredRules().size(), 4u);
  // The mode reports through the console sink, so running it must not create a log folder in the
  // game folder.
  EXPECT_FALSE(std::filesystem::exists(game_ / "logs"));
}

// The configured ports reach firewalld's default zone, running and saved;
// a second run finds them open, which is no failure and doubles nothing.
TEST_F(OpenPortsProcessTest, TheModeOpensTheListenPortsInFirewalld) {
  zm::testing::WriteBytes((game_ / "SorvoLauncher.cfg").string(),
                          "<?xml version=\"1.0\"?>\n<info><torrent_ports_begin>7000</torrent_ports_begin></info>\n");
  zm::testing::PrivateSystemBus bus;
  ASSERT_TRUE(bus.StartService(FIREWALLD_TEMPLATE, kFirewalld, R"({"zone": "home"})"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::uint32_t word = 0;
    const std::vector<String> output = RunMode(word);
    EXPECT_EQ(word, kSuccessWord);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0], L"Host firewall: firewalld, default zone \"home\"");
    const String opened = FirewalldLine(L"7000-7010/tcp, 7000-7010/udp", L"home");
    // The full list fits the first run alone: in the second the removal step finds the rules of
    // the first and no longer reports a skipped search.
    if (run == 0) {
      EXPECT_EQ(output, EmptyStoreLines(String(game_.c_str()), output[0], opened));
    }
    EXPECT_EQ(std::count(output.begin(), output.end(), opened), 1);
    // The two replies differ in type: the running ports come as arrays of strings, the permanent
    // ones as pairs, hence square brackets here and round ones in the next check. Each protocol
    // appears once after either run.
    EXPECT_EQ(RuntimePorts(bus, "home"), "([['7000-7010', 'tcp'], ['7000-7010', 'udp']],)\n");
    EXPECT_EQ(PermanentPorts(bus, "home"), "([('7000-7010', 'tcp'), ('7000-7010', 'udp')],)\n");
  }
  EXPECT_EQ(StoredRules().size(), 4u);
}

// polkit's refusal, in either of its names, reaches the caller as the job's
// error, with the text that tells the player what to do.
TEST_F(OpenPortsProcessTest, ARefusalReachesTheCallerAsTheError) {
  for (const char* refusal :
       {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.PolicyKit1.Error.NotAuthorized"}) {
    SCOPED_TRACE(refusal);
    zm::testing::PrivateSystemBus bus;
    ASSERT_TRUE(bus.StartService(FIREWALLD_TEMPLATE, kFirewalld, std::string(R"({"refuse": ")") + refusal + "\"}"));
    zm::testing::LogCapture log;
    // The job runs in a process of its own, so its result comes back through the exit word and is
    // described anew here: the log says "Add firewall rule failed", not the "Add allow rule" of
    // the job's own output.
    const OpenPorts::Answer answer = OpenPorts::RunForPage();
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(String(answer.pageText), L"OPENPORTS_ERROR_ACCESS_DENIED");
    EXPECT_TRUE(log.Has(zm::utils::FormatErrorCode(L"Add firewall rule failed", kAccessDenied)));
    EXPECT_FALSE(log.Has(L"Openports succeed"));
    // "@aas []" is how an empty array of string arrays is printed, with its type given because
    // there is no element to tell it by.
    EXPECT_EQ(RuntimePorts(bus, "public"), "(@aas [],)\n");
  }
}

// Without firewalld answering, the firewall services the host runs decide:
// none seen, and nothing blocks the ports; one, and the player is told to
// open them there.
TEST_F(OpenPortsProcessTest, WithoutFirewalldTheFirewallServicesDecide) {
  // The ufw case shows that ENABLED=yes counts even when the unit is inactive, and the last case
  // that an active firewalld.service which does not answer on the bus is treated like any other
  // firewall the launcher cannot manage.
  const struct {
    const char* what;
    const char* systemd;  // the stand-in's parameters; none: no systemd on the bus
    const char* ufwConf;  // none: no file
    std::uint32_t result;
    const wchar_t* pageText;
    const wchar_t* line;  // in the mode's output
  } cases[] = {
      {"no systemd", nullptr, nullptr, 0, L"OPENPORTS_SUCCEED",
       L"systemd is not on the system bus: org.freedesktop.DBus.Error.NameHasNoOwner"},
      {"systemd with no firewall unit", R"({"units": {"ssh.service": "active", "nftables.service": "inactive"}})",
       "ENABLED=no\n", 0, L"OPENPORTS_SUCCEED", L"no firewall service active; ufw not enabled)"},
      {"nftables active", R"({"units": {"nftables.service": "active"}})", nullptr, 2,
       L"OPENPORTS_ERROR_FIREWALL_UNMANAGED", L"Host firewall: nftables.service active without firewalld"},
      {"ufw unit inactive, ufw.conf enabled", R"({"units": {"ufw.service": "inactive"}})", "ENABLED=yes\n", 2,
       L"OPENPORTS_ERROR_FIREWALL_UNMANAGED",
       L"Host firewall: ufw (ENABLED=yes in /etc/ufw/ufw.conf) active without firewalld"},
      {"firewalld.service active but not answering", R"({"units": {"firewalld.service": "active"}})", nullptr, 2,
       L"OPENPORTS_ERROR_FIREWALL_UNMANAGED", L"Host firewall: firewalld.service active without firewalld"},
  };
  const std::filesystem::path ufwConf = noHost_.ConfigRoot() / "etc" / "ufw" / "ufw.conf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings folder is shared by all cases, so an ufw.conf left by one case would decide the
    // next one, where a null entry means that there is no file.
    std::filesystem::remove(ufwConf);
    if (c.ufwConf) {
      std::filesystem::create_directories(ufwConf.parent_path());
      zm::testing::WriteBytes(ufwConf.string(), c.ufwConf);
    }
    zm::testing::PrivateSystemBus bus;
    // With a null entry the bus runs but nobody owns systemd's name, which gives the
    // NameHasNoOwner error expected in the first case.
    if (c.systemd) {
      ASSERT_TRUE(bus.StartService(SYSTEMD_TEMPLATE, "org.freedesktop.systemd1", c.systemd));
    }
    std::uint32_t word = 0;
    const std::vector<String> output = RunMode(word);
    EXPECT_EQ(word, Word(c.result));
    EXPECT_EQ(String(OpenPorts::PageTextKey(word)), c.pageText);
    const auto has = [&](const String& part) {
      return std::any_of(output.begin(), output.end(),
                         [&](const String& line) { return line.find(part) != std::wstring::npos; });
    };
    EXPECT_TRUE(has(c.line)) << String(c.line).ToUtf8();
    if (c.result == 0) {
      ASSERT_FALSE(output.empty());
      EXPECT_TRUE(StartsWith(output[0], L"Host firewall: none active (firewalld is not on the system bus: "
                                        L"org.freedesktop.DBus.Error.NameHasNoOwner"))
          << output[0].ToUtf8();
      EXPECT_TRUE(has(NoFirewallLine(L"6881-6891/tcp, 6881-6891/udp")));
    } else {
      // The refusal names the ports, so the player knows what to open in the other firewall.
      EXPECT_TRUE(has(L"open 6881-6891/tcp, 6881-6891/udp there"));
    }
  }
}

TEST_F(OpenPortsProcessTest, TheCallerLearnsWhetherTheJobSucceeded) {
  zm::testing::LogCapture log;
  // This successful run also fills the store, which the RulesRemove failure below needs: with no
  // old rule to remove, that call would not be reached.
  EXPECT_TRUE(OpenPorts::RunElevated());
  EXPECT_TRUE(log.Has(L"Starting openports operation..."));
  EXPECT_TRUE(log.Has(L"Openports succeed"));
  EXPECT_EQ(StoredRules().size(), 4u);

  const struct {
    fw::Call call;
    HRESULT code;
    String line;
  } failures[] = {
      {fw::Call::RulesRemove, kAccessDenied, zm::utils::FormatErrorCode(L"Remove firewall rule failed", kAccessDenied)},
      {fw::Call::CreatePolicy, kServiceMissing,
       zm::utils::FormatErrorCode(L"Openports operation failed", kServiceMissing)},
  };
  for (const auto& failure : failures) {
    log.Clear();
    // The fault has to cross into another process, so it travels in the environment, which the
    // child inherits: the call's number in decimal, a space, then the code as eight hex digits, as
    // the child parses them. The cast to unsigned gives the plain bit pattern of the negative
    // code.
    zm::testing::ScopedEnvironment fault(
        "ZMTEST_FIREWALL_FAULT",
        std::to_string(static_cast<int>(failure.call)) + " " +
            String::Format(L"%08lx", static_cast<std::uint32_t>(failure.code)).ToUtf8());
    EXPECT_FALSE(OpenPorts::RunElevated());
    EXPECT_TRUE(log.Has(failure.line)) << failure.line.ToUtf8();
    EXPECT_FALSE(log.Has(L"Openports succeed"));
  }
  // Neither failure costs a rule: one ends the job at the first removal, the other before the
  // store is used, so the four from the first run are still there.
  EXPECT_EQ(StoredRules().size(), 4u);
}

// A missing program is reported as a plain false with a log line, and the store stays empty
// because the job did not run.
TEST_F(OpenPortsProcessTest, AProgramThatCannotStartIsAnAnswerToo) {
  std::filesystem::remove(game_ / "SorvoLauncher");
  zm::testing::LogCapture log;
  EXPECT_FALSE(OpenPorts::RunElevated());
  EXPECT_TRUE(log.Has(L"Failed to start process"));
  EXPECT_TRUE(StoredRules().empty());
}

}  // namespace
