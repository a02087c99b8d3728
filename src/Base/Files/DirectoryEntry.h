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
// entry (and enter a folder), so it and what it holds can be changed, and,
// since deleting or renaming an entry changes its folder, the owner may
// write the folder that holds it when that folder is ours. Links carry no
// mode of their own. False (errno set) when the entry's mode cannot be set.
bool ClearEntryAttributes(const DirectoryEntry& entry);

// Gives the owner write access to the folder that holds path, when the
// folder belongs to the effective user; failures are left to the change
// that follows.
void AllowChangesInFolderOf(const std::string& path);

}  // namespace zm::utils
