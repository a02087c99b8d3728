// Modules beside the program: only plain file names in the program's own
// folder, and a reason when there is nothing to load.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Processes/ProgramModule.h"

namespace {

TEST(ProgramModuleTest, RefusesPathsAndSaysWhyAModuleIsMissing) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"", "not a plain file name: "},
      {"/usr/lib/x86_64-linux-gnu/libz.so.1", "not a plain file name: /usr/lib/x86_64-linux-gnu/libz.so.1"},
      {"../bin/views.so", "not a plain file name: ../bin/views.so"},
      {"no_such_module_here.so", "no_such_module_here.so: cannot open shared object file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string why;
    EXPECT_EQ(zm::platform::LoadProgramModuleFunction(test.name, "zlibVersion", why), nullptr);
    EXPECT_NE(why.find(test.why), std::string::npos) << why;
  }
}

}  // namespace
