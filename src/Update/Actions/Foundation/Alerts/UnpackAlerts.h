#pragma once
// Alerts of the unpack action; the context is the package id.

#include <cstdint>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"

// The id the unpack action gives a package it registers.
enum class UnpackPackageId : std::int32_t {};

// Base of the unpack alerts: the package's name.
class unpack_alert : public zm::Alert {
 public:
  unpack_alert(void* context, const wchar_t* packageName);

  // The context that carries a package id.
  static void* ContextOf(std::int32_t packageId);

  zm::String Message() const override;

  UnpackPackageId GetPackageId() const;

  const zm::String& GetPackageName() const { return packageName_; }

 private:
  zm::String packageName_;
};

class unpack_complete_alert : public unpack_alert {
 public:
  unpack_complete_alert(void* context, const wchar_t* packageName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

// Base of the unpack errors: the kind word of the extractor's result (2 when
// the package's target folder could not be made).
class unpack_error : public unpack_alert {
 public:
  unpack_error(std::int32_t errorKind, void* context, const wchar_t* packageName);

  std::int32_t GetErrorKind() const { return errorKind_; }

 private:
  std::int32_t errorKind_;
};

class unpack_extractor_error : public unpack_error {
 public:
  unpack_extractor_error(std::int32_t errorKind, void* context, const wchar_t* packageName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// What is "extract file error: " and the detail.
class unpack_file_extract_error : public unpack_error {
 public:
  unpack_file_extract_error(std::int32_t errorKind, void* context, const wchar_t* packageName, const wchar_t* file,
                            const wchar_t* targetFolder, const wchar_t* detail);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;

  const zm::String& GetFile() const { return file_; }
  const zm::String& GetTargetFolder() const { return targetFolder_; }

 private:
  zm::String file_;
  zm::String targetFolder_;
  zm::String what_;
};
