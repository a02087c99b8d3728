#pragma once
// One operation on a small XML store file shared by processes (the registry,
// the firewall rules): a lock file beside it held from loading to the
// replacement of the file (shared to read, exclusive to change); a change
// replaces the file whole (temporary file, fsync, rename), so other processes
// see all or nothing. Private to the platform library: it brings in pugixml.

#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "Platform/Errors/SystemError.h"
#include "Platform/Files/FileDescriptor.h"

namespace zm::platform {

// $<variable> when it holds an absolute path (tests), else
// <user configuration folder>/velmora/<fileName>.
bool StoreFilePath(const char* variable, const char* fileName, std::string& path, SystemError* error);

class XmlStoreFile {
 public:
  // Loads path, making its private folder when missing. A missing file gives
  // an empty document with the root element (Created() tells); a file that is
  // not a store of that root, or nested too deeply, fails with corruptCode.
  bool Begin(const std::string& path, bool change, const char* rootName, std::uint32_t corruptCode,
             SystemError* error);

  bool Created() const { return created_; }
  pugi::xml_node Root() { return doc_.document_element(); }
  const std::string& Path() const { return path_; }

  bool Commit(SystemError* error);

 private:
  bool pvt_Load(const char* rootName, std::uint32_t corruptCode, SystemError* error);

  std::string path_;
  FileDescriptor lock_;
  pugi::xml_document doc_;
  bool created_ = false;
};

}  // namespace zm::platform
