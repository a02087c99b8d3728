#pragma once
// Entries of folders as the tree operations see them: never through a
// symbolic link.

#include <string>
#include <vector>

namespace zm::utils {

struct DirectoryEntry {
  std::string path;
  bool isFolder = false;  // a real folder, never a link to one
  bool isLink = false;
};

// lstat of the path; false (errno set) when nothing is there.
bool FindEntry(const std::string& path, DirectoryEntry& entry);

// The entries of a folder in the order the system gives them, "." and ".."
// left out; false (errno set) when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<DirectoryEntry>& entries);

// What clearing the Windows attributes means here: the owner may write the
// entry (and enter a folder), so it and what it holds can be changed. Links
// carry no mode of their own. False (errno set) on failure.
bool ClearEntryAttributes(const DirectoryEntry& entry);

}  // namespace zm::utils
