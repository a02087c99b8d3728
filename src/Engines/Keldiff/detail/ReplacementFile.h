#pragma once
// A decoded file is written beside its target under a name of its own and
// renamed over the target only when it is complete: a failed or cancelled
// decode leaves the old file as it was, and a symbolic link at the target is
// replaced, never written through.

#include <string>

#include "Platform/Files/FileDescriptor.h"

namespace keldiff::detail {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes a new empty file in the target's folder; false with *error set.
  bool Create(const std::string& target, int* error);
  const std::string& path() const { return path_; }

  // Takes the permissions of the file it replaces (of modelFile when there
  // is none) and renames itself over the target; false with *error set,
  // the target then untouched.
  bool Commit(const std::string& modelFile, int* error);

 private:
  std::string target_;
  std::string path_;
  zm::platform::FileDescriptor file_;
  bool committed_ = false;
};

// Copies the file's bytes to a new or truncated file (never through a
// link); a failed copy leaves no partial file. false with *error set.
bool CopyFileBytes(const std::string& from, const std::string& to, int* error);

}  // namespace keldiff::detail
