/*
 * Builds the texts and copies of the file alerts; the create error extends its base's message with
 * the system error code.
 */
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"

#include <memory>

file_alert::file_alert(void* context, const wchar_t* path) : Alert(context), path_(path) {}

zm::String file_alert::Message() const { return zm::String::Format(L"name=\"%s\"", path_); }

file_create_error::file_create_error(void* context, const wchar_t* path, std::uint32_t errorCode)
    : file_alert(context, path), errorCode_(errorCode) {}

const wchar_t* file_create_error::What() const { return L"create file error"; }

// Path "a.bin" with code 13 reads: name="a.bin" sys_error="13". The unsigned code is printed as
// signed, so 0xFFFFFFFF shows as -1.
zm::String file_create_error::Message() const {
  return zm::String::Format(L"%s sys_error=\"%d\"", file_alert::Message(), static_cast<std::int32_t>(errorCode_));
}

zm::AlertPtr file_create_error::Clone() const { return std::make_shared<file_create_error>(*this); }

file_disk_full_error::file_disk_full_error(std::uint32_t errorCode)
    : SysException(errorCode, zm::String(), 0, zm::String()) {}

zm::AlertPtr file_disk_full_error::Clone() const { return std::make_shared<file_disk_full_error>(*this); }
