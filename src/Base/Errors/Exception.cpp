/*
 * Implements the exceptions that carry their throw site, either with a message of the program or
 * with a system error. Both system constructors end in the one taking a SystemError, so code and
 * text are fixed at construction and later calls only format them.
 */
#include "Base/Errors/Exception.h"

namespace zm {

Exception::Exception(const String& file, std::int32_t line, const String& function)
    : Alert(nullptr), file_(file), line_(line), function_(function) {}

UsrException::UsrException(const String& message, const String& file, std::int32_t line,
                           const String& function)
    : Exception(file, line, function), message_(message) {}

const wchar_t* UsrException::What() const { return L"unexpected error"; }

String UsrException::Message() const { return message_; }

// Copies the concrete type, so the clone keeps message and throw site and can outlive the caught
// exception.
AlertPtr UsrException::Clone() const { return std::make_shared<UsrException>(*this); }

SysException::SysException(std::uint32_t errorCode, const String& file, std::int32_t line,
                           const String& function)
    : SysException(platform::SystemError::FromCode(errorCode), file, line, function) {}

// Line breaks around the system's text are trimmed because Message puts it between quotes.
SysException::SysException(const platform::SystemError& error, const String& file, std::int32_t line,
                           const String& function)
    : Exception(file, line, function),
      errorCode_(error.code),
      systemText_(String(error.text.c_str()).Trim(L"\r\n")) {}

const wchar_t* SysException::What() const { return L"system error"; }

// Code 5 gives (0x5) followed by the text in quotes.
String SysException::Message() const {
  return String::Format(L"(0x%X)\"%s\"", errorCode_, systemText_);
}

AlertPtr SysException::Clone() const { return std::make_shared<SysException>(*this); }

}  // namespace zm
