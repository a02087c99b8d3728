#pragma once
// Alerts about files the update actions write, and the disk-full error of
// the unpack action.

#include <cstdint>

#include "Base/Errors/Alert.h"
#include "Base/Errors/Exception.h"
#include "Base/Text/String.h"

// Base of the file alerts: the path the alert is about.
class file_alert : public zm::Alert {
 public:
  file_alert(void* context, const wchar_t* path);

  zm::String Message() const override;

  const zm::String& GetPath() const { return path_; }

 private:
  zm::String path_;
};

// A request's target file could not be opened, positioned or cut.
class file_create_error : public file_alert {
 public:
  file_create_error(void* context, const wchar_t* path, std::uint32_t errorCode);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;

  std::uint32_t GetErrorCode() const { return errorCode_; }

 private:
  std::uint32_t errorCode_;
};

// Extraction ended for lack of disk space; a system error without a throw
// site.
class file_disk_full_error : public zm::SysException {
 public:
  explicit file_disk_full_error(std::uint32_t errorCode);

  zm::AlertPtr Clone() const override;
};
