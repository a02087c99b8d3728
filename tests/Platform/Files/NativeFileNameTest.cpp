/*
 * Checks how Windows program and library names become native ones: a final .exe is dropped and a
 * final .dll becomes .so, whatever the case of the .exe.
 */
#include "Platform/Files/NativeFileName.h"

#include <gtest/gtest.h>

namespace zm::platform {
namespace {

// Only the end of the last path component counts. Dropping .exe from "...exe" would leave "..",
// the parent folder, so the name stays; "....exe" leaves "...", an ordinary name.
TEST(NativeFileNameTest, MapsWindowsNamesWhereTheyMeetTheSystem) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"sorvo.exe", "sorvo"},
      {"/games/Sorvo/sorvo.exe", "/games/Sorvo/sorvo"},
      {"/games/Sorvo/VelmoraGameUpdater.EXE", "/games/Sorvo/VelmoraGameUpdater"},
      {"7z.dll", "7z.so"},
      {"/games/Sorvo/librsync.dll", "/games/Sorvo/librsync.so"},
      {"/games/x.exe/data.pak", "/games/x.exe/data.pak"},
      {"/games/.exe", "/games/.exe"},
      // Never the folder itself or its parent.
      {"...exe", "...exe"},
      {"/games/..exe", "/games/..exe"},
      {"/games/...EXE", "/games/...EXE"},
      {"....exe", "..."},
      {"..dll", "..so"},
      {"readme.txt", "readme.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NativeFileName(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zm::platform
