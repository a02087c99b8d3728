/*
 * Feeds command lines to ParseTrayCommandLine and checks the answer, the TrayRequest it fills and
 * the log lines it writes. The parse also sets started_without_caller in the shared TraySettings
 * instance, so the tests that parse put that flag back to false before they end. FormatTrayRequest
 * is checked as the writing side by parsing its result again, and CallerModeFromOption as the
 * mapping from a mode switch to its number.
 */
#include "Tray/Settings/TrayCommandLine.h"

#include <gtest/gtest.h>

#include "Base/Process/CommandLineOptions.h"
#include "Base/Process/TrayRequest.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Settings/TraySettings.h"
#include "support/LogCapture.h"

namespace {

using zm::String;

// One command line with its outcome. The expected request is compared for refused lines too,
// because the parse leaves in place what it had stored before the error.
struct Case {
  const wchar_t* commandLine;
  bool accepted;
  // A line the parse must have written ("" for none to check).
  const wchar_t* line;
  TrayRequest expected;
};

TrayRequest Request(const wchar_t* command, std::uint32_t pid = 0, std::uint32_t mode = 0, std::int32_t timeout = 0,
                    bool upgraded = false) {
  TrayRequest request;
  request.protocol = 1;
  request.command = command;
  request.callerPid = pid;
  request.callerMode = mode;
  request.forceTimeout = timeout;
  request.upgraded = upgraded;
  // Derived from the command, as the parser is expected to do it, so no case has to set it.
  request.shutdownRequested = request.command == L"shutdown";
  return request;
}

TEST(TrayCommandLineTest, EveryCaseOfTheFormat) {
  // A refused protocol leaves the request at its defaults.
  const TrayRequest none;
  TrayRequest protocolOnly;
  // The protocol is stored before the command is examined, so a bad or missing command leaves just
  // this field set.
  protocolOnly.protocol = 1;
  // The protocol is compared as text, so 01 and +1 are refused, while the caller pid is read as a
  // number: +12 gives 12, and -5 wraps to 4294967291. Quotes are not removed, which makes "77" in
  // quotes an invalid number. Of two -command options the first counts and the second brings a
  // warning. Unknown options are accepted with a warning that names -bar before -foo, although the
  // line has them the other way round.
  const Case cases[] = {
      {L"", true, L"\t\tUsing default CL request -protocol 1 -command sync\r\n", Request(L"sync")},
      {L"values only", true, L"Using default CL request", Request(L"sync")},
      {L"-protocol 1 -command notify_started -caller_pid 4321 -caller_mode 3 -force_timeout 90 -upgraded", true,
       L"\t\tProcessing CLI request with protocol 1\r\n", Request(L"notify_started", 4321, 3, 90, true)},
      {L"-protocol 2 -command sync", false, L"ERROR:\tUnsupported protocol requested: 2\r\n", none},
      {L"-protocol 01 -command sync", false, L"ERROR:\tUnsupported protocol requested: 01\r\n", none},
      {L"-protocol +1 -command sync", false, L"Unsupported protocol requested: +1", none},
      {L"-command sync", false, L"ERROR:\tOption -protocol is not specified\r\n", none},
      {L"-protocol 1 -command Sync", false, L"ERROR:\tUnsupported command requested: Sync\r\n", protocolOnly},
      {L"-protocol 1 -command sync -caller_pid 0", false, L"ERROR:\tOption \"-caller_pid\" has invalid value \"0\"\r\n",
       Request(L"sync")},
      {L"-protocol 1 -command sync -caller_mode 5", false, L"Option \"-caller_mode\" has invalid value \"5\"",
       Request(L"sync")},
      {L"-protocol 1 -command sync -caller_mode -1", false, L"Option \"-caller_mode\" has invalid value \"-1\"",
       Request(L"sync")},
      {L"-protocol 1 -command sync -caller_mode 4", true, L"", Request(L"sync", 0, 4)},
      // A negative time-out is refused (it would never run out).
      {L"-protocol 1 -command sync -force_timeout -30", false,
       L"Option \"-force_timeout\" has invalid value \"-30\"", Request(L"sync")},
      {L"-protocol 1 -command sync -force_timeout 0", true, L"", Request(L"sync")},
      {L"-protocol 1 -command sync -command notify_started", true,
       L"WARNING:\tOption -command has excessive parameters, only 1 of 2 are used\r\n", Request(L"sync")},
      {L"-protocol 1 -command", false,
       L"ERROR:\tOption -command has not enough parameters: specified 0 when 1 required\r\n", protocolOnly},
      {L"-protocol 1 -foo -command shutdown -bar 7", true, L"WARNING:\tUnknown command line options: -bar; -foo; \r\n",
       Request(L"shutdown")},
      {L"-protocol 1 -command sync -caller_pid \"77\"", false, L"has invalid value \"\"77\"\"", Request(L"sync")},
      {L"  -protocol   1  -command  transfer   -caller_pid  +12 ", true, L"", Request(L"transfer", 12)},
      {L"-protocol 1 -command sync -caller_pid -5", true, L"", Request(L"sync", static_cast<std::uint32_t>(-5))},
      // Only the blank separates: a tab belongs to its token.
      {L"-protocol 1 -command sync -caller_pid\t5", true, L"Unknown command line options: -caller_pid\t5; ",
       Request(L"sync")},
      {L"-protocol 1 -command notify_update_delayed -upgraded yes", true, L"",
       Request(L"notify_update_delayed", 0, 0, 0, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.commandLine).ToUtf8());
    // A new capture for each case keeps the lines of earlier cases out of the error count below.
    zm::testing::LogCapture log;
    TrayRequest request;
    EXPECT_EQ(ParseTrayCommandLine(c.commandLine, request), c.accepted);
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
    EXPECT_EQ(request.protocol, c.expected.protocol);
    EXPECT_EQ(request.command, c.expected.command);
    EXPECT_EQ(request.callerPid, c.expected.callerPid);
    EXPECT_EQ(request.callerMode, c.expected.callerMode);
    EXPECT_EQ(request.forceTimeout, c.expected.forceTimeout);
    EXPECT_EQ(request.upgraded, c.expected.upgraded);
    EXPECT_EQ(request.shutdownRequested, c.expected.shutdownRequested);
    if (!c.accepted) {
      // The parse stops at its first error, so a refused line writes exactly one.
      EXPECT_EQ(log.Count(L"ERROR:"), 1);
    }
  }
  // The instance outlives this test, and the last case, which names no caller, would leave the
  // flag set.
  TraySettings::Instance().started_without_caller = false;
}

// The flag is written in both directions: a line without -caller_pid sets it, and a later one with
// a pid clears it again.
TEST(TrayCommandLineTest, TheCallerDecidesTheFirstWait) {
  TraySettings& settings = TraySettings::Instance();
  TrayRequest request;
  ASSERT_TRUE(ParseTrayCommandLine(L"-protocol 1 -command sync", request));
  EXPECT_TRUE(settings.started_without_caller);
  ASSERT_TRUE(ParseTrayCommandLine(L"-protocol 1 -command sync -caller_pid 9", request));
  EXPECT_FALSE(settings.started_without_caller);
  settings.started_without_caller = false;
}

TEST(TrayCommandLineTest, TheWriterMakesWhatTheReaderTakes) {
  // Zero for the pid, the mode and the time-out leaves those options out. The parser would refuse
  // "-caller_pid 0", so writing the zero would make the line invalid.
  EXPECT_EQ(FormatTrayRequest(1, L"sync", 0, 0, 0), L"-protocol 1 -command sync");
  // The last argument is appended as it stands, after the numbered options.
  const String full = FormatTrayRequest(1, L"notify_update_delayed", 4321, 3, 3600, L"-upgraded");
  EXPECT_EQ(full, L"-protocol 1 -command notify_update_delayed -caller_pid 4321 -caller_mode 3 -force_timeout 3600 "
                  L"-upgraded");
  TrayRequest request;
  ASSERT_TRUE(ParseTrayCommandLine(full.c_str(), request));
  EXPECT_EQ(request.callerPid, 4321u);
  EXPECT_EQ(request.forceTimeout, 3600);
  EXPECT_TRUE(request.upgraded);
  TraySettings::Instance().started_without_caller = false;
}

TEST(CallerModeFromOptionTest, IsTheInverseOfTheSwitch) {
  // The match is exact: another letter case or a leading blank gives 1, the same as an unknown
  // switch, while no switch at all gives 0.
  const std::pair<const wchar_t*, std::uint32_t> cases[] = {
      {L"", 0}, {L"-check_updates", 2}, {L"-background", 3}, {L"-openports", 4}, {L"unknown", 1},
      {L"-Background", 1}, {L" -background", 1},
  };
  for (const auto& [option, mode] : cases) EXPECT_EQ(CallerModeFromOption(option), mode) << String(option).ToUtf8();
}

}  // namespace
