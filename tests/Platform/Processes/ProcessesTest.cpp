/*
 * Checks how command lines are split, how running processes are listed with their executables, and
 * how the script run by an interpreter is found. Listing is tried on the real system and on a fake
 * /proc, where each process is a folder with an executable link and a zero-separated command line.
 * For scripts, the executable's path is read first and then passed on with the pid, so that the
 * command line is read by the rules of that interpreter.
 */
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/Processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeSysTree.h"
#include "support/TempFolder.h"

namespace zm::platform {
namespace {

TEST(ProcessesTest, ACommandLineSplitsAsWindowsProgramsReadIt) {
  // Backslashes count only before a quote: two and a quote give one backslash and open a quoted
  // part, one and a quote give a plain quote, and those in path\to\file stay as they are. Inside
  // quotes a doubled quote stands for one. Quotes may start in mid-word, and an empty pair is an
  // argument of its own.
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
  // Pid 0 asks for the calling process itself.
  ASSERT_TRUE(ExecutablePath(0, own, &error));
  const auto processes = ListProcessExecutables();
  const auto self = std::find_if(processes.begin(), processes.end(),
                                 [](const ProcessExecutable& process) { return process.pid == ::getpid(); });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->path, own);
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const ProcessExecutable& a, const ProcessExecutable& b) { return a.pid < b.pid; }));
}

// Processes in a fake /proc: the executable's link and the command line.
class FakeProcesses {
 public:
  FakeProcesses() : tree_(folder_.path()) {}

  // Adds a process under the next free number, from 100 upwards. The link's target need not exist,
  // as only the link is read.
  pid_t Add(const std::string& executable, const std::vector<std::string>& arguments) {
    const pid_t pid = next_++;
    const std::filesystem::path entry = tree_.proc() / std::to_string(pid);
    std::filesystem::create_directories(entry);
    std::filesystem::create_symlink(executable, entry / "exe");
    std::string line;
    // Each argument ends in a zero byte, the last one too, as in the kernel's own cmdline file; no
    // arguments leave the file empty.
    for (const std::string& argument : arguments) line += argument + '\0';
    zm::testing::WriteBytes((entry / "cmdline").string(), line);
    return pid;
  }
  const std::filesystem::path& proc() const { return tree_.proc(); }

 private:
  // Declared before the tree, which is built from its path.
  zm::testing::TempFolder folder_;
  zm::testing::FakeSysTree tree_;
  pid_t next_ = 100;
};

TEST(ProcessesTest, AnInterpretersScriptIsTheFirstArgumentAfterItsOptions) {
  // With "sh" and the zero bytes the long option ends 95 bytes before the bound, leaving room for
  // the 13 bytes of the script. After the cut option only 5 bytes are left, so the script is
  // broken off and must not be reported.
  const std::string longOption = "-" + std::string(kCommandLineBound - 100, 'x');
  const std::string cutOption = "-" + std::string(kCommandLineBound - 10, 'x');
  // The executable decides which rules apply, except for busybox, where the arguments name the
  // program. In a cluster such as -euo the final o takes the next argument as its value, so
  // pipefail is skipped and sorvo is the script. An e in perl's -lne or a c in bash's -ec means
  // inline code, hence no script. A name must match an interpreter apart from a version:
  // python3.11 counts, bashful does not.
  const struct {
    const char* kind;
    std::string executable;
    std::vector<std::string> arguments;
    const char* script;  // none: nullptr
  } cases[] = {
      {"shebang script", "/usr/bin/dash", {"/bin/sh", "/games/sorvo", "-x"}, "/games/sorvo"},
      {"sh <file>", "/usr/bin/bash", {"sh", "sorvo"}, "sorvo"},
      {"options first", "/usr/bin/bash", {"bash", "-e", "+x", "./sorvo", "more"}, "./sorvo"},
      {"after --", "/usr/bin/dash", {"sh", "--", "-sorvo"}, "-sorvo"},
      {"versioned python", "/usr/bin/python3.11", {"python3", "-u", "/games/run.py"}, "/games/run.py"},
      {"versioned perl", "/usr/bin/perl5.36.0", {"perl", "/games/run.pl"}, "/games/run.pl"},
      {"busybox shell", "/bin/busybox", {"/bin/sh", "/games/sorvo"}, "/games/sorvo"},
      // Values of the options that take one are skipped, as each interpreter reads them.
      {"sh -o <name>", "/usr/bin/dash", {"sh", "-o", "errexit", "sorvo"}, "sorvo"},
      {"bash -o <name>", "/usr/bin/bash", {"bash", "-o", "pipefail", "sorvo"}, "sorvo"},
      {"bash +o <name>", "/usr/bin/bash", {"bash", "+o", "posix", "sorvo"}, "sorvo"},
      {"a cluster ending in -o", "/usr/bin/bash", {"bash", "-euo", "pipefail", "sorvo"}, "sorvo"},
      {"bash reads a cluster on after -o", "/usr/bin/bash", {"bash", "-oe", "pipefail", "sorvo"}, "sorvo"},
      {"bash -O <shopt>", "/usr/bin/bash", {"bash", "-O", "extglob", "sorvo"}, "sorvo"},
      {"bash --rcfile", "/usr/bin/bash", {"bash", "--rcfile", "f", "sorvo"}, "sorvo"},
      {"bash --init-file", "/usr/bin/bash", {"bash", "--init-file", "f", "sorvo"}, "sorvo"},
      {"bash's long options with one dash", "/usr/bin/bash", {"bash", "-norc", "-rcfile", "f", "sorvo"}, "sorvo"},
      {"zsh -o attached", "/usr/bin/zsh", {"zsh", "-eopipefail", "sorvo"}, "sorvo"},
      {"zsh --emulate", "/usr/bin/zsh", {"zsh", "--emulate", "sh", "-o", "errexit", "sorvo"}, "sorvo"},
      {"ksh -o", "/usr/bin/ksh93", {"ksh", "-o", "errexit", "sorvo"}, "sorvo"},
      {"busybox called by name", "/bin/busybox", {"busybox", "sh", "-o", "errexit", "sorvo"}, "sorvo"},
      {"python -W -X", "/usr/bin/python3.11", {"python3", "-W", "ignore", "-uX", "dev", "-Xutf8", "run.py"}, "run.py"},
      {"python's long option with a value", "/usr/bin/python3",
       {"python3", "--check-hash-based-pycs", "never", "run.py"}, "run.py"},
      {"perl -I <dir>", "/usr/bin/perl", {"perl", "-I", "lib", "-Ilib2", "run.pl"}, "run.pl"},
      {"perl switches with attached values", "/usr/bin/perl",
       {"perl", "-Mfeature=say", "-i.bak", "-0777", "-l0w", "-d:Trace", "-x", "run.pl"}, "run.pl"},
      // No script file runs: commands inline or from standard input.
      {"sh -c", "/usr/bin/dash", {"sh", "-c", "sorvo", "sorvo"}, nullptr},
      {"bash -ec", "/usr/bin/bash", {"bash", "-o", "errexit", "-ec", "sorvo"}, nullptr},
      {"sh -s", "/usr/bin/dash", {"sh", "-s", "sorvo"}, nullptr},
      {"python -c", "/usr/bin/python3", {"python3", "-c", "import sorvo", "sorvo"}, nullptr},
      {"python -m", "/usr/bin/python3", {"python3", "-mhttp.server", "sorvo"}, nullptr},
      {"python -", "/usr/bin/python3", {"python3", "-", "sorvo"}, nullptr},
      {"perl -e", "/usr/bin/perl", {"perl", "-lne", "print", "sorvo"}, nullptr},
      {"perl -de", "/usr/bin/perl", {"perl", "-de", "0", "sorvo"}, nullptr},
      {"another busybox program", "/bin/busybox", {"cat", "sorvo"}, nullptr},
      {"native program", "/games/sorvo", {"/games/sorvo", "/games/other"}, nullptr},
      {"a name that only begins as a shell's", "/usr/bin/bashful", {"bashful", "/games/sorvo"}, nullptr},
      {"interactive shell", "/usr/bin/dash", {"sh", "-i"}, nullptr},
      {"no arguments at all", "/usr/bin/dash", {}, nullptr},
      // The command line is read up to a bound; an argument cut by it is not taken.
      {"long option within the bound", "/usr/bin/dash", {"sh", longOption, "/games/sorvo"}, "/games/sorvo"},
      {"script beyond the bound", "/usr/bin/dash", {"sh", cutOption, "/games/sorvo"}, nullptr},
  };
  FakeProcesses processes;
  for (const auto& c : cases) {
    const pid_t pid = processes.Add(c.executable, c.arguments);
    std::string executable;
    ASSERT_TRUE(ExecutablePath(pid, executable)) << c.kind;
    // A text that no case expects, so a true answer that left the script unset would be noticed.
    std::string script = "unchanged";
    EXPECT_EQ(InterpreterScript(pid, executable, script), c.script != nullptr) << c.kind;
    if (c.script) {
      EXPECT_EQ(script, c.script) << c.kind;
    }
  }
}

// A first listing succeeds to show that the fake tree is read, and leaves an entry behind for the
// failing call to clear.
TEST(ProcessesTest, AProcessListThatCannotBeReadFails) {
  FakeProcesses processes;
  const pid_t pid = processes.Add("/games/sorvo", {"/games/sorvo"});
  std::vector<ProcessExecutable> listed;
  SystemError error;
  ASSERT_TRUE(ListProcessExecutables(listed, error));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].pid, pid);
  EXPECT_EQ(listed[0].path, "/games/sorvo");

  // With the whole folder gone there is nothing to list, which is reported as an error and not as
  // a system without processes.
  std::filesystem::remove_all(processes.proc());
  EXPECT_FALSE(ListProcessExecutables(listed, error));
  EXPECT_EQ(error.code, win32::ERROR_FILE_NOT_FOUND);
  // The entry from the earlier call is gone, so a caller that overlooks the failure does not go on
  // with old processes.
  EXPECT_TRUE(listed.empty());
  // The form without an error parameter gives an empty list for the same failure.
  EXPECT_TRUE(ListProcessExecutables().empty());
}

}  // namespace
}  // namespace zm::platform
