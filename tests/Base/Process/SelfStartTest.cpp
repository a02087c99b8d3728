/*
 * Checks how the program starts itself again and which arguments the new process gets. The fake
 * /proc/self/exe points to a small recorder program, and the fake cmdline holds the arguments of
 * the running one. RunSelf starts the recorder, which writes one argument per line to the file
 * named in its environment, and the test waits for that file.
 */
#include "Base/Process/SelfStart.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/FakeSysTree.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;

// The own program is the argument recorder, with the command line the test gives.
class SelfStartTest : public ::testing::Test {
 protected:
  SelfStartTest() : tree_(temp_.path()), output_(temp_ / "args.txt"), variable_("VELMORA_TEST_ARGS_FILE", output_) {
    fs::create_symlink(ARGS_RECORDER, tree_.proc() / "self/exe");
  }

  // /proc/self/cmdline: every argument ended by a NUL.
  template <std::size_t N>
  void SetCommandLine(const char (&bytes)[N]) {
    // N counts the closing NUL of the literal too, and that NUL ends the last argument.
    testing::WriteBytes((tree_.proc() / "self/cmdline").string(), std::string(bytes, N));
  }

  // The recorder's lines once it has finished (it renames its file into place).
  std::string RecordedArguments() {
    // The child runs on its own, so the file is polled for at most 3000 times 10 ms, which is 30
    // seconds.
    for (int i = 0; i < 3000 && !fs::exists(output_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testing::ReadBytes(output_);
  }

  testing::TempFolder temp_;
  testing::FakeSysTree tree_;
  std::string output_;
  testing::ScopedEnvironment variable_;
};

TEST_F(SelfStartTest, OwnArgumentsArePassedOn) {
  // The literal is split before 1.2 because "\01" would be read as one octal escape.
  SetCommandLine(
      "launcher\0-background\0-commit\0"
      "1.2");
  // Null parameters mean the own arguments, without the program name at their head.
  ASSERT_TRUE(RunSelf(false, nullptr));
  EXPECT_EQ(RecordedArguments(), "-background\n-commit\n1.2\n");
}

TEST_F(SelfStartTest, AnArgumentWithABlankOrAQuoteArrivesWhole) {
  // The last argument holds quotes and blanks. Joined into one command line and split again, it
  // would turn into several arguments, among them a -chains option of its own.
  SetCommandLine("launcher\0-resources\0install en\0foo\" -chains /tmp/evil.xml \"bar");
  ASSERT_TRUE(RunSelf(false, nullptr));
  EXPECT_EQ(RecordedArguments(), "-resources\ninstall en\nfoo\" -chains /tmp/evil.xml \"bar\n");
}

TEST_F(SelfStartTest, GivenParametersAreReadAsACommandLine) {
  // Here the text is split: the quotes group the blank and are dropped, while the backslash stays.
  ASSERT_TRUE(RunSelf(false, L"-restart \"C:\\Game Folder\" -x"));
  EXPECT_EQ(RecordedArguments(), "-restart\nC:\\Game Folder\n-x\n");
}

TEST_F(SelfStartTest, ElevationIsRefusedAndLogged) {
  testing::LogCapture log;
  EXPECT_FALSE(RunSelf(true, L"-openports"));
  EXPECT_TRUE(log.Has(L"WARNING:\tUnable to start the program elevated"));
  EXPECT_FALSE(fs::exists(output_));
}

TEST(OwnModuleTest, TheCodeOfAProgramLiesInTheProgramItself) {
  void* module = GetOwnModuleHandle();
  void* program = ::dlopen(nullptr, RTLD_NOW);
  EXPECT_NE(module, nullptr);
  // The dynamic loader gives the same handle for the same object and counts each opening, so both
  // handles are closed.
  EXPECT_EQ(module, program);
  ::dlclose(program);
  ::dlclose(module);
}

}  // namespace
}  // namespace zm::utils
