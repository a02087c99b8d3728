#pragma once
// app_type.xml: the application type the installation has reached and the
// one it is heading for, as the game's own tools read them.

#include "Base/Text/String.h"

namespace zm::content {

class AppTypeFile {
 public:
  // "app_type.xml" of the folder (empty: the current folder); throws when it
  // is missing or cannot be read.
  void Read(const String& folder);
  // app_type.xml of the working folder.
  static String Path();
  // Writes the file at path; throws on failure.
  static void Write(const String& path, const String& appType, const String& switchToType);

  const String& GetActiveType() const { return active_type_; }
  void SetActiveType(const String& value) { active_type_ = value; }
  const String& GetSwitchToType() const { return switch_to_type_; }
  void SetSwitchToType(const String& value) { switch_to_type_ = value; }

  bool operator==(const AppTypeFile& other) const {
    return active_type_ == other.active_type_ && switch_to_type_ == other.switch_to_type_;
  }

 private:
  String active_type_;
  String switch_to_type_;
};

}  // namespace zm::content
