#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/Processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace zm::platform {
namespace {

TEST(ProcessesTest, ACommandLineSplitsAsWindowsProgramsReadIt) {
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {"  -background   -commit\t1.2 ", {"-background", "-commit", "1.2"}},
      {"-chains \"C:\\My Games\\chains.xml\"", {"-chains", "C:\\My Games\\chains.xml"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\\\"quoted\\\"", {"\"quoted\""}},
      {"\\\\\"a b\"", {"\\a b"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"path\\to\\file", {"path\\to\\file"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ProcessesTest, TheProcessListHoldsThisProcessWithItsExecutable) {
  std::string own;
  SystemError error;
  ASSERT_TRUE(ExecutablePath(0, own, &error));
  const auto processes = ListProcessExecutables();
  const auto self = std::find_if(processes.begin(), processes.end(),
                                 [](const ProcessExecutable& process) { return process.pid == ::getpid(); });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->path, own);
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const ProcessExecutable& a, const ProcessExecutable& b) { return a.pid < b.pid; }));
}

}  // namespace
}  // namespace zm::platform
