#pragma once
// The failure of a file or folder operation: the system error plus what was
// being done and to which paths.

#include <cstdint>

#include "Base/Errors/Exception.h"

#define ZM_THROW_SYSFO(codeOrError, operation, path, secondPath) \
  throw ::zm::utils::SysFOException((codeOrError), (operation), (path), (secondPath), ZM_HERE)

namespace zm::utils {

// A fixed underlying type: values outside the list can reach us from callers.
enum SYS_FILE_OPERATION : int {
  SFO_CREATE_FOLDER = 0,
  SFO_DELETE_FOLDER = 1,
  SFO_DELETE_FILE = 2,
  SFO_COPY_FILE = 3,
  SFO_MOVE_FILE = 4,
  SFO_RENAME_FILE = 5,
  SFO_SCAN_FOLDER = 6,
  SFO_READ_FILE = 7,
};

// The log text of an operation; "unknown operation" for a scan and for any
// value outside the list.
const wchar_t* FileOperationText(SYS_FILE_OPERATION operation);

class SysFOException : public SysException {
 public:
  SysFOException(std::uint32_t errorCode, SYS_FILE_OPERATION operation, const String& path,
                 const String& secondPath, const String& file, std::int32_t line, const String& function);
  SysFOException(const platform::SystemError& error, SYS_FILE_OPERATION operation, const String& path,
                 const String& secondPath, const String& file, std::int32_t line, const String& function);

  const wchar_t* What() const override;
  String Message() const override;
  AlertPtr Clone() const override;

  SYS_FILE_OPERATION GetOperation() const { return operation_; }
  const wchar_t* GetPath() const { return path_.c_str(); }
  const wchar_t* GetSecondPath() const { return secondPath_.c_str(); }

 private:
  SYS_FILE_OPERATION operation_;
  String path_;
  String secondPath_;
};

}  // namespace zm::utils
