#pragma once
// The exception family: thrown by value, caught by reference. Every
// exception knows where it was thrown.

#include <cstdint>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Platform/Errors/SystemError.h"

// The throw site as file, line and full function signature.
#define ZM_HERE ::zm::String(__FILE__), __LINE__, ::zm::String(__PRETTY_FUNCTION__)

#define ZM_THROW_USR(message) throw ::zm::UsrException((message), ZM_HERE)
// codeOrError: a Windows error code, or a zm::platform::SystemError captured
// from errno at the failing call.
#define ZM_THROW_SYS(codeOrError) throw ::zm::SysException((codeOrError), ZM_HERE)

namespace zm {

class Exception : public Alert {
 public:
  Exception(const String& file, std::int32_t line, const String& function);

  int Category() const override { return kCategoryError; }

  const wchar_t* GetFile() const { return file_.c_str(); }
  std::int32_t GetLine() const { return line_; }
  const wchar_t* GetFunction() const { return function_.c_str(); }

 private:
  String file_;
  std::int32_t line_;
  String function_;
};

// An error the program itself detected.
class UsrException : public Exception {
 public:
  UsrException(const String& message, const String& file, std::int32_t line, const String& function);

  const wchar_t* What() const override;
  String Message() const override;
  AlertPtr Clone() const override;

 private:
  String message_;
};

// A failed system call, with the Windows error code and the system's text.
class SysException : public Exception {
 public:
  SysException(std::uint32_t errorCode, const String& file, std::int32_t line, const String& function);
  SysException(const platform::SystemError& error, const String& file, std::int32_t line,
               const String& function);

  const wchar_t* What() const override;
  String Message() const override;
  AlertPtr Clone() const override;

  std::uint32_t GetErrorCode() const { return errorCode_; }
  const wchar_t* GetSystemText() const { return systemText_.c_str(); }

 private:
  std::uint32_t errorCode_;
  String systemText_;
};

}  // namespace zm
