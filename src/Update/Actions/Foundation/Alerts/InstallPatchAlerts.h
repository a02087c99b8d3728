#pragma once
// Alerts of the install action: applying binary diffs and starting the
// updater plug-ins. Always posted with a null context.

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"

// Base of the install alerts: the file the alert is about (may be empty).
class install_patch_alert : public zm::Alert {
 public:
  install_patch_alert(void* context, const wchar_t* fileName);

  zm::String Message() const override;

  const zm::String& GetFileName() const { return fileName_; }
  // The detail text of the alerts that carry one; empty for the others.
  const zm::String& GetText() const { return text_; }

 protected:
  install_patch_alert(void* context, const wchar_t* fileName, const wchar_t* text);

 private:
  zm::String fileName_;
  zm::String text_;
};

class install_patch_bindiff_started_alert : public install_patch_alert {
 public:
  install_patch_bindiff_started_alert();

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

class install_patch_bindiff_complete_alert : public install_patch_alert {
 public:
  install_patch_bindiff_complete_alert();

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

// What is the given text.
class install_patch_bindiff_not_enough_space_error : public install_patch_alert {
 public:
  install_patch_bindiff_not_enough_space_error(void* context, const wchar_t* fileName, const wchar_t* text);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// Message is the given text; there is no file.
class install_patch_bindiff_init_error : public install_patch_alert {
 public:
  install_patch_bindiff_init_error(void* context, const wchar_t* text);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

class install_patch_bindiff_format_error : public install_patch_alert {
 public:
  install_patch_bindiff_format_error(void* context, const wchar_t* fileName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

class install_patch_bindiff_checksum_error : public install_patch_alert {
 public:
  install_patch_bindiff_checksum_error(void* context, const wchar_t* fileName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// A failed diff the install may skip; What is the given text.
class install_patch_bindiff_apply_error : public install_patch_alert {
 public:
  install_patch_bindiff_apply_error(void* context, const wchar_t* fileName, const wchar_t* text);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// A failed diff the install may not skip; the texts are those of the
// skippable one, only the type differs.
class install_patch_bindiff_apply_error_noskip : public install_patch_alert {
 public:
  install_patch_bindiff_apply_error_noskip(void* context, const wchar_t* fileName, const wchar_t* text);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// Message is the file name alone.
class install_patch_bindiff_mark_integrity_error : public install_patch_alert {
 public:
  install_patch_bindiff_mark_integrity_error(void* context, const wchar_t* fileName);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

class install_patch_updaters_started_alert : public install_patch_alert {
 public:
  install_patch_updaters_started_alert();

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};
