/*
 * Adds the operation and its paths to a system error. What names the operation instead of the
 * general error kind, and Message puts the paths on a first line and the base class's text on a
 * second.
 */
#include "Base/Errors/SysFOException.h"

namespace zm::utils {

const wchar_t* FileOperationText(SYS_FILE_OPERATION operation) {
  switch (operation) {
    case SFO_CREATE_FOLDER: return L"create folder";
    case SFO_DELETE_FOLDER: return L"delete folder";
    case SFO_DELETE_FILE: return L"delete file";
    case SFO_COPY_FILE: return L"copy file";
    case SFO_MOVE_FILE: return L"move file";
    case SFO_RENAME_FILE: return L"rename file";
    case SFO_READ_FILE: return L"read file";
    // Shares the default text, which also covers numbers outside the list.
    case SFO_SCAN_FOLDER:
    default: return L"unknown operation";
  }
}

// Turns the code into a SystemError and leaves the rest to the other constructor, so both forms
// store the same fields.
SysFOException::SysFOException(std::uint32_t errorCode, SYS_FILE_OPERATION operation, const String& path,
                               const String& secondPath, const String& file, std::int32_t line,
                               const String& function)
    : SysFOException(platform::SystemError::FromCode(errorCode), operation, path, secondPath, file, line,
                     function) {}

SysFOException::SysFOException(const platform::SystemError& error, SYS_FILE_OPERATION operation,
                               const String& path, const String& secondPath, const String& file,
                               std::int32_t line, const String& function)
    : SysException(error, file, line, function), operation_(operation), path_(path), secondPath_(secondPath) {}

const wchar_t* SysFOException::What() const { return FileOperationText(operation_); }

String SysFOException::Message() const {
  // Operations with a single path pass an empty second one, and the "to" part is left out.
  const String to = secondPath_.empty() ? String() : String::Format(L" to \"%s\"", secondPath_);
  // The qualified calls bypass the overrides: a plain What() would give the operation, and a plain
  // Message() would call itself without end. Copying a to b gives "a" to "b", then "system error:
  // " and the code with its text.
  return String::Format(L"\"%s\"%s\r\n%s: %s", path_, to, SysException::What(), SysException::Message());
}

// Overridden again because the base version would copy only the SysException part and lose
// operation and paths.
AlertPtr SysFOException::Clone() const { return std::make_shared<SysFOException>(*this); }

}  // namespace zm::utils
