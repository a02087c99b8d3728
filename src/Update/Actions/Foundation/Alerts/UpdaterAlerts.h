#pragma once
// Alerts of the updater plug-in runs; the context is the updater record id.

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"

// Base of the updater alerts: the plug-in's name (its path).
class updater_alert : public zm::Alert {
 public:
  updater_alert(void* context, const wchar_t* updaterName);

  zm::String Message() const override;

  const zm::String& GetUpdaterName() const { return updaterName_; }

 private:
  zm::String updaterName_;
};

class updater_complete_alert : public updater_alert {
 public:
  updater_complete_alert(void* context, const wchar_t* updaterName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;
};

class updater_load_error : public updater_alert {
 public:
  updater_load_error(void* context, const wchar_t* updaterName);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// The two texts the plug-in's error function gave.
class updater_inner_error : public updater_alert {
 public:
  updater_inner_error(void* context, const wchar_t* updaterName, const wchar_t* firstText, const wchar_t* secondText);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;

  const zm::String& GetFirstText() const { return firstText_; }
  const zm::String& GetSecondText() const { return secondText_; }

 private:
  zm::String firstText_;
  zm::String secondText_;
};
