/*
 * Checks the exception classes and the error-text helpers: the recorded throw site, the message
 * layouts, the mapping between errno, Windows codes and HRESULTs, and cloning through the base
 * type. Expected system texts are mostly built with strerror, so the tests do not depend on the C
 * library's wording.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Errors/SysFOException.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm {
namespace {

TEST(ExceptionTest, UsrExceptionCarriesTheThrowSite) {
  try {
    ZM_THROW_USR(L"Inner error!");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.What(), L"unexpected error");
    EXPECT_EQ(e.Message(), L"Inner error!");
    EXPECT_EQ(e.Category(), Alert::kCategoryError);
    EXPECT_EQ(e.GetContext(), nullptr);
    // Only the file name is searched for, because the directory part depends on how the build
    // names its sources.
    EXPECT_NE(std::wstring(e.GetFile()).find(L"ExceptionTest.cpp"), std::wstring::npos);
    EXPECT_GT(e.GetLine(), 0);
    // GoogleTest compiles the body of a TEST into a member function called TestBody, which is the
    // function the macro sees.
    EXPECT_NE(std::wstring(e.GetFunction()).find(L"TestBody"), std::wstring::npos);
  }
}

TEST(ExceptionTest, SysExceptionMessage) {
  const SysException e(2, L"f.cpp", 10, L"void f()");
  EXPECT_STREQ(e.What(), L"system error");
  EXPECT_EQ(e.GetErrorCode(), 2u);
  // Windows code 2, file not found, is expected to show the text of its errno counterpart ENOENT.
  // In a wide format, %S takes the narrow string strerror returns.
  EXPECT_EQ(e.Message(), String::Format(L"(0x2)\"%S\"", std::strerror(ENOENT)));
  // A code without a text still shows the code.
  EXPECT_EQ(SysException(0xDEADu, L"f", 1, L"g").Message(), L"(0xDEAD)\"\"");
  // From errno: the code is mapped, the text is that of the original errno.
  const SysException perm(platform::SystemError::FromErrno(EPERM), L"f", 1, L"g");
  // EPERM maps to 5, the same code that elsewhere here has the text of EACCES. The next check
  // therefore shows that the errno text is kept rather than looked up again from the mapped code.
  EXPECT_EQ(perm.GetErrorCode(), 5u);
  EXPECT_EQ(String(perm.GetSystemText()), String(std::strerror(EPERM)));
  // An HRESULT of the Windows facility has the text of its Windows code.
  EXPECT_EQ(SysException(0x80070005u, L"f", 1, L"g").Message(),
            String::Format(L"(0x80070005)\"%S\"", std::strerror(EACCES)));
}

TEST(ExceptionTest, FileOperationTexts) {
  const struct {
    int operation;
    const wchar_t* what;
  } cases[] = {
      {0, L"create folder"}, {1, L"delete folder"}, {2, L"delete file"}, {3, L"copy file"},
      {4, L"move file"},     {5, L"rename file"},   {6, L"unknown operation"}, {7, L"read file"},
      {8, L"unknown operation"}, {-1, L"unknown operation"},
  };
  // Value 6 lies between two known operations, so a plain range check would not pass; 8 and -1
  // probe beyond both ends.
  for (const auto& c : cases) {
    const utils::SysFOException e(5, static_cast<utils::SYS_FILE_OPERATION>(c.operation), L"/a", L"", L"f", 1,
                                  L"g");
    EXPECT_STREQ(e.What(), c.what) << c.operation;
  }
}

TEST(ExceptionTest, FileOperationMessages) {
  const String denied = String(std::strerror(EACCES));
  const utils::SysFOException copy(5, utils::SFO_COPY_FILE, L"/game/a.pak", L"/game/b.pak", L"f", 1, L"g");
  EXPECT_EQ(copy.Message(),
            L"\"/game/a.pak\" to \"/game/b.pak\"\r\nsystem error: (0x5)\"" + denied + L"\"");
  // With an empty second path the message leaves out the whole " to " part, not just the name.
  const utils::SysFOException del(5, utils::SFO_DELETE_FILE, L"/game/a.pak", L"", L"f", 1, L"g");
  EXPECT_EQ(del.Message(), L"\"/game/a.pak\"\r\nsystem error: (0x5)\"" + denied + L"\"");
}

TEST(ExceptionTest, CloneKeepsTheWholeObject) {
  const utils::SysFOException original(platform::SystemError::FromErrno(EBUSY), utils::SFO_RENAME_FILE, L"/x",
                                       L"/y", L"file.cpp", 42, L"void h()");
  const AlertPtr clone = original.Clone();
  // The cast succeeds only if Clone built the derived type; a copy sliced to a base would give
  // null. ASSERT stops the test there, before the pointer is used.
  const auto* copy = dynamic_cast<const utils::SysFOException*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetOperation(), utils::SFO_RENAME_FILE);
  EXPECT_STREQ(copy->GetPath(), L"/x");
  EXPECT_STREQ(copy->GetSecondPath(), L"/y");
  // EBUSY maps to 32, the Windows sharing violation.
  EXPECT_EQ(copy->GetErrorCode(), 32u);
  EXPECT_STREQ(copy->GetSystemText(), original.GetSystemText());
  EXPECT_STREQ(copy->GetFile(), L"file.cpp");
  EXPECT_EQ(copy->GetLine(), 42);
  EXPECT_EQ(copy->Message(), original.Message());

  const UsrException usr(L"m", L"f", 1, L"g");
  const AlertPtr usrClone = usr.Clone();
  EXPECT_NE(dynamic_cast<const UsrException*>(usrClone.get()), nullptr);
  EXPECT_EQ(usrClone->Message(), L"m");
}

TEST(ErrorTextTest, HresultToWin32) {
  // The value -7 is a marker that shows whether the function wrote to its output.
  std::int32_t out = -7;
  EXPECT_TRUE(utils::HresultToWin32(win32::E_ACCESSDENIED, out));
  // E_ACCESSDENIED is 0x80070005: facility 7 marks a wrapped Windows code, and the low 16 bits
  // hold it, here 5.
  EXPECT_EQ(out, 5);
  // The marker is set again because the first call overwrote it. E_FAIL wraps no Windows code, so
  // the call must return false and leave the output alone.
  out = -7;
  EXPECT_FALSE(utils::HresultToWin32(win32::E_FAIL, out));
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(utils::HresultToWin32(0, out));
  EXPECT_EQ(out, 0);
}

TEST(ErrorTextTest, SystemTextsAndTheLogForm) {
  const String denied = String(std::strerror(EACCES));
  EXPECT_EQ(utils::GetSystemErrorText(5), denied);
  EXPECT_EQ(utils::GetSystemErrorText(win32::E_ACCESSDENIED), denied);
  EXPECT_EQ(utils::GetSystemErrorText(0x7777), L"");
  // An empty prefix also drops the ". " separator. This form pads the code to eight hex digits,
  // unlike the "(0x5)" in exception messages.
  EXPECT_EQ(utils::FormatErrorCode(L"", 5), L"Error(0x00000005): " + denied);
  EXPECT_EQ(utils::FormatErrorCode(L"Firewall binding failed", win32::E_ACCESSDENIED),
            L"Firewall binding failed. Error(0x80070005): " + denied);
  // E_FAIL has a text of its own although it converts to no Windows code.
  EXPECT_EQ(utils::FormatErrorCode(L"", win32::E_FAIL), L"Error(0x80004005): Unspecified error");
}

}  // namespace
}  // namespace zm
