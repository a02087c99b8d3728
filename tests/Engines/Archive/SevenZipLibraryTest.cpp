#include "Engines/Archive/detail/SevenZipLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Files/NativePath.h"
#include "Engines/Archive/detail/ComPtr.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProcessImage.h"
#include "support/LogCapture.h"

namespace zm::archive {
namespace {

using detail::ComPtr;
using detail::IInArchive;

class SevenZipLibraryTest : public ::testing::Test {
 protected:
  // Every test starts and ends with the library unloaded; the next open
  // loads it again.
  void SetUp() override { SevenZipLibrary::Instance().Unload(); }
  void TearDown() override { SevenZipLibrary::Instance().Unload(); }

  static bool CanCreateArchive() {
    ComPtr<IInArchive> archive;
    const auto result = SevenZipLibrary::Instance().CreateObject(&detail::CLSID_Format7z, &detail::IID_IInArchive,
                                                                 reinterpret_cast<void**>(archive.Receive()));
    return result == win32::S_OK && archive;
  }

  static std::string ProgramFolder() {
    std::string executable;
    EXPECT_TRUE(platform::ExecutablePath(0, executable));
    return utils::FolderPart(executable);
  }

  testing::LogCapture log_;
};

TEST_F(SevenZipLibraryTest, TheWindowsNameLeadsToTheLinkBesideTheProgram) {
  EXPECT_EQ(platform::NativeFileName("7z.dll"), ZM_SEVENZIP_LINK_NAME);
  const std::filesystem::path link = ProgramFolder() + "/" + ZM_SEVENZIP_LINK_NAME;
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::canonical(link), std::filesystem::canonical(ZM_SEVENZIP_LIBRARY));

  EXPECT_FALSE(SevenZipLibrary::Instance().IsLoaded());
  EXPECT_EQ(SevenZipLibrary::Instance().CreateObject(&detail::CLSID_Format7z, &detail::IID_IInArchive, nullptr),
            win32::E_FAIL);
  ASSERT_TRUE(SevenZipLibrary::Instance().Load(kSevenZipLibraryName));
  EXPECT_TRUE(SevenZipLibrary::Instance().IsLoaded());
  EXPECT_TRUE(CanCreateArchive());
  // Asking again for the same name keeps what is loaded.
  EXPECT_TRUE(SevenZipLibrary::Instance().Load(kSevenZipLibraryName));
  EXPECT_TRUE(CanCreateArchive());
}

TEST_F(SevenZipLibraryTest, AnotherNameReplacesTheLibrary) {
  ASSERT_TRUE(SevenZipLibrary::Instance().Load(kSevenZipLibraryName));
  ASSERT_TRUE(SevenZipLibrary::Instance().Load(String(ZM_SEVENZIP_LIBRARY)));
  EXPECT_TRUE(CanCreateArchive());
  ASSERT_TRUE(SevenZipLibrary::Instance().Load(kSevenZipLibraryName));
  EXPECT_TRUE(CanCreateArchive());
}

TEST_F(SevenZipLibraryTest, UnfitLibrariesAreRefusedAndLeaveNothingLoaded) {
  struct Case {
    String name;
    const wchar_t* reason;
  };
  const Case cases[] = {
      // A bare name is never looked for on a search path.
      {L"libz.so.1", L"cannot open shared object file"},
      {String(FAKE_LIBRARY_WITHOUT_PROPERTIES), L"older than 23.01 (no module properties)"},
      {String(FAKE_LIBRARY_OLD), L"version 16.02 is older than 23.01"},
      {String(FAKE_LIBRARY_OTHER_KIND), L"another interface kind"},
      {String(FAKE_LIBRARY_INCOMPLETE), L"CreateObject or VariantClear is missing"},
  };
  for (const Case& test : cases) {
    log_.Clear();
    EXPECT_FALSE(SevenZipLibrary::Instance().Load(test.name)) << test.name.ToUtf8();
    EXPECT_FALSE(SevenZipLibrary::Instance().IsLoaded()) << test.name.ToUtf8();
    EXPECT_FALSE(CanCreateArchive());
    EXPECT_TRUE(log_.Has(test.reason)) << test.name.ToUtf8();
    // The next load tries again.
    EXPECT_TRUE(SevenZipLibrary::Instance().Load(kSevenZipLibraryName));
  }
}

}  // namespace
}  // namespace zm::archive
