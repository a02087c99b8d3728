#include "Launcher/OpenPorts/OpenPorts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Base/Errors/ErrorText.h"
#include "Launcher/Firewall/FirewallFixture.h"
#include "Launcher/Firewall/FirewallRule.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Firewall/FirewallFaults.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Unprivileged.h"

namespace fw = zm::platform::firewall;
using zm::String;
using zm::win32::HRESULT;

namespace {

using zm::testing::kAccessDenied;
using zm::testing::kExists;
using zm::testing::kNotFound;
using zm::testing::kServiceMissing;
constexpr std::uint32_t kSuccessWord = 0x01000111;

// The word of a result: marker 1, mode 4, reason 17.
std::uint32_t Word(std::uint32_t result) { return kSuccessWord | (result << 12); }

// What an empty rule store gives, line by line, for the launcher in folder.
std::vector<String> EmptyStoreLines(const String& folder) {
  const String skipped =
      L"Firewall internal error: FirewallKernel::gatherMatchedAndProcess skipped, no matching rules has been found; "
      L"code: 0x00000000; sys_info: The operation completed successfully.";
  const String ok = L". Error(0x00000000): The operation completed successfully.";
  const std::pair<const wchar_t*, const wchar_t*> rules[] = {
      {L"Sorvo_Launcher in", L"SorvoLauncher.exe"},
      {L"Sorvo_Launcher out", L"SorvoLauncher.exe"},
      {L"Sorvo in", L"sorvo.exe"},
      {L"Sorvo out", L"sorvo.exe"},
  };
  std::vector<String> lines;
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Disable block rules: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    lines.push_back(skipped);
    lines.push_back(String(L"Disable block rules") + ok);
  }
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Remove allow rules: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    lines.push_back(skipped);
    lines.push_back(String(L"Remove allow rules") + ok);
  }
  for (const auto& [name, file] : rules) {
    lines.push_back(String::Format(L"Add allow rule: name=\"%s\"; path=\"%s/%s\"", name, folder, file));
    lines.push_back(String(L"Add allow rule") + ok);
  }
  return lines;
}

class OpenPortsTest : public zm::testing::FirewallFixture {
 protected:
  zm::utils::TerminationCode Run() {
    const OpenPorts::Handler sink = [this](const String& text) { lines.push_back(text); };
    return OpenPorts::Execute(sink, sink);
  }
  bool Has(const String& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  std::vector<String> lines;
};

TEST_F(OpenPortsTest, ClassesStepsAndDescriptions) {
  const std::pair<HRESULT, std::uint32_t> classes[] = {
      {0, 0}, {kAccessDenied, 1}, {kServiceMissing, 2}, {kNotFound, 3}, {kExists, 4}, {zm::win32::E_FAIL, 5},
  };
  for (const auto& [code, errorClass] : classes) {
    EXPECT_EQ(OpenPorts::HresultToClass(code), errorClass);
    EXPECT_EQ(OpenPorts::ClassToHresult(errorClass), code);
  }
  EXPECT_EQ(OpenPorts::HresultToClass(zm::win32::E_UNEXPECTED), 5u);
  EXPECT_EQ(OpenPorts::ClassToHresult(77), zm::win32::E_FAIL);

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
  EXPECT_EQ(OpenPorts::OperationName(500), L"Openports operation");
}

TEST_F(OpenPortsTest, AnEmptyStoreGetsTheFourRulesAndASecondRunReplacesThem) {
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  EXPECT_EQ(lines, EmptyStoreLines(kGameFolder));
  const auto first = StoredRules();
  ASSERT_EQ(first.size(), 4u);
  const auto expected = MakeAllowRules();
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, expected[i].name);
    EXPECT_EQ(first[i].applicationName, expected[i].applicationPath);
    EXPECT_EQ(first[i].direction, expected[i].direction);
    EXPECT_EQ(first[i].grouping, L"Sorvo");
    EXPECT_EQ(first[i].action, 1);
    EXPECT_TRUE(first[i].enabled);
  }

  lines.clear();
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  const auto second = StoredRules();
  ASSERT_EQ(second.size(), 4u);
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].name, expected[i].name);
  // Only the disabling found nothing this time.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), EmptyStoreLines(kGameFolder)[1]), 4);
}

TEST_F(OpenPortsTest, BlockingRulesAreDisabledAndOldAllowRulesRemovedWhateverTheirNames) {
  Stored(L"blocker", kLauncherPath, 0, 1, true);
  Stored(L"old allow", L"/GAMES/Sorvo/SORVO.exe", 1, 2, true);
  Stored(L"disabled allow", kClientPath, 1, 2, false);
  Stored(L"someone else", L"/usr/bin/other", 1, 1, true);
  EXPECT_EQ(Run().GetCode(), kSuccessWord);
  std::vector<std::wstring> names;
  for (const auto& rule : StoredRules()) names.push_back(rule.name + (rule.enabled ? L"" : L" (off)"));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"blocker (off)", L"disabled allow (off)", L"someone else",
                                              L"Sorvo_Launcher in", L"Sorvo_Launcher out", L"Sorvo in",
                                              L"Sorvo out"}));
}

// Each step that fails ends the job with its base and the class of its code.
TEST_F(OpenPortsTest, TheWordNamesTheFailingStepAndKind) {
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
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, (folder / "fw" / "firewall.xml").string());
    // Something for the disabling and the removal to find.
    Stored(L"blocker", kLauncherPath, 0, 1, true);
    Stored(L"old allow", kLauncherPath, 1, 1, true);
    lines.clear();
    fw::InjectFault(c.call, c.code);
    const zm::utils::TerminationCode word = Run();
    fw::ClearFaults();
    EXPECT_EQ(word.GetCode(), Word(c.result));
    EXPECT_EQ(word.GetMode(), 4u);
    EXPECT_EQ(word.GetReason(), 17u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), zm::utils::FormatErrorCode(c.lastLine, c.code));
  }
}

TEST_F(OpenPortsTest, AnUnwritableStoreEndsWithTheStepThatWrites) {
  // Nothing to disable or remove: the store is only read until the rules
  // are added. Then a blocking rule to disable.
  const struct {
    bool blocker;
    std::uint32_t result;
  } cases[] = {{false, 301}, {true, 201}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    zm::testing::TempFolder folder;
    const std::string path = (folder / "fw" / "firewall.xml").string();
    zm::testing::ScopedEnvironment store(fw::kFirewallFileVariable, path);
    Stored(L"unrelated", L"/usr/bin/other", 1, 1, true);
    if (c.blocker) Stored(L"blocker", kLauncherPath, 0, 1, true);
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    const std::string before = zm::testing::ReadBytes(path);
    zm::testing::RunUnprivileged(folder.path(), [&] { EXPECT_EQ(Run().GetCode(), Word(c.result)); });
    EXPECT_EQ(zm::testing::ReadBytes(path), before);
  }
}

// The mode as its own process: "<launcher> -openports" in the game folder.
class OpenPortsProcessTest : public OpenPortsTest {
 protected:
  OpenPortsProcessTest() {
    std::filesystem::create_directory(game_);
    std::filesystem::copy_file(OPENPORTS_CHILD, game_ / "SorvoLauncher");
    zm::utils::LauncherPaths::Instance().Init(String(game_.c_str()).c_str(), L"SorvoLauncher.exe");
  }

  std::filesystem::path game_ = folder_ / "game";
  zm::testing::ScopedEnvironment noDisplay_{"DISPLAY", ""};
};

TEST_F(OpenPortsProcessTest, TheModeWritesItsStepsInOrderAndEndsWithItsWord) {
  ::unsetenv("DISPLAY");
  zm::testing::ChildProcess child({(game_ / "SorvoLauncher").string(), "-openports"});
  const pid_t pid = child.pid();
  std::vector<String> output;
  for (std::string line; !(line = child.ReadLine()).empty();) output.emplace_back(String(line.c_str()));
  // Our child stays a zombie until reaped: its start time can be read.
  const auto start = zm::platform::ProcessStartTime(pid);
  ASSERT_TRUE(start);
  const int status = child.Wait();
  EXPECT_EQ(output, EmptyStoreLines(String(game_.c_str())));
  EXPECT_EQ(zm::platform::TakeExitWord(pid, *start, status), kSuccessWord);
  EXPECT_EQ(StoredRules().size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(game_ / "logs"));
}

TEST_F(OpenPortsProcessTest, TheCallerLearnsWhetherTheJobSucceeded) {
  zm::testing::LogCapture log;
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
    zm::testing::ScopedEnvironment fault(
        "ZMTEST_FIREWALL_FAULT",
        std::to_string(static_cast<int>(failure.call)) + " " +
            String::Format(L"%08lx", static_cast<std::uint32_t>(failure.code)).ToUtf8());
    EXPECT_FALSE(OpenPorts::RunElevated());
    EXPECT_TRUE(log.Has(failure.line)) << failure.line.ToUtf8();
    EXPECT_FALSE(log.Has(L"Openports succeed"));
  }
  EXPECT_EQ(StoredRules().size(), 4u);
}

TEST_F(OpenPortsProcessTest, AProgramThatCannotStartIsAnAnswerToo) {
  std::filesystem::remove(game_ / "SorvoLauncher");
  zm::testing::LogCapture log;
  EXPECT_FALSE(OpenPorts::RunElevated());
  EXPECT_TRUE(log.Has(L"Failed to start process"));
  EXPECT_TRUE(StoredRules().empty());
}

}  // namespace
