/*
 * Loads and replaces an XML store under a file lock. Begin prepares the folder, takes the lock and
 * loads the document; the caller then edits it through Root(), and Commit writes it back. Nothing
 * reaches the store file before Commit.
 */
#include "Platform/Xml/XmlStoreFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/Files/RuntimeFolder.h"
#include "Platform/Files/UserFolders.h"
#include "Platform/Xml/XmlNesting.h"

namespace zm::platform {

bool StoreFilePath(const char* variable, const char* fileName, std::string& path, SystemError* error) {
  // A relative path in the variable is ignored.
  if (const char* file = std::getenv(variable); file && file[0] == '/') {
    path = file;
    return true;
  }
  std::string config;
  if (!UserConfigFolder(config, error)) return false;
  path = config + "/velmora/" + fileName;
  return true;
}

bool XmlStoreFile::Begin(const std::string& path, bool change, const char* rootName, std::uint32_t corruptCode,
                         SystemError* error) {
  path_ = path;
  const std::string folder = path_.substr(0, path_.rfind('/'));
  // For /a/b/x.xml, /a goes to CreateFolders and /a/b to EnsurePrivateFolder.
  if (!CreateFolders(folder.substr(0, folder.rfind('/')), error) || !EnsurePrivateFolder(folder, error)) {
    return false;
  }
  // The lock needs a file of its own: Commit renames a new file over the store, and a lock on the
  // store would stay with the replaced one.
  lock_.Reset(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_.valid()) return Fail(error, SystemError::FromErrno(errno));
  while (::flock(lock_.get(), change ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return Fail(error, SystemError::FromErrno(errno));
  }
  return pvt_Load(rootName, corruptCode, error);
}

bool XmlStoreFile::Commit(SystemError* error) {
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  // One element per line and no indentation: indentation grows with the
  // depth, and a deep store would grow quadratically with it.
  doc_.save(writer, "", pugi::format_indent, pugi::encoding_utf8);
  // The fixed name lies in the same folder, so the rename stays on one file system. Two writers
  // would share it, so Commit needs a Begin with change set.
  const std::string temporary = path_ + ".tmp";
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return Fail(error, SystemError::FromErrno(errno));
  if (::write(file.get(), writer.text.data(), writer.text.size()) != static_cast<ssize_t>(writer.text.size()) ||
      ::fsync(file.get()) != 0 || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    // Taken before unlink, which can change errno.
    const SystemError failure = SystemError::FromErrno(errno ? errno : EIO);
    ::unlink(temporary.c_str());
    return Fail(error, failure);
  }
  // The rename itself reaches the disk with the folder.
  const FileDescriptor folder(::open(path_.substr(0, path_.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure here does not fail the commit.
  if (folder.valid()) ::fsync(folder.get());
  return true;
}

bool XmlStoreFile::pvt_Load(const char* rootName, std::uint32_t corruptCode, SystemError* error) {
  const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    if (errno != ENOENT) return Fail(error, SystemError::FromErrno(errno));
    // The new root exists only in memory until Commit.
    doc_.append_child(rootName);
    created_ = true;
    return true;
  }
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) return Fail(error, SystemError::FromErrno(errno));
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const pugi::xml_parse_result parsed =
      doc_.load_buffer(text.data(), text.size(), pugi::parse_escapes, pugi::encoding_utf8);
  // Comments and CDATA sections are not loaded with these parse flags, so a Commit leaves them out
  // of the file.
  if (!parsed || std::string(doc_.document_element().name()) != rootName || XmlNestingDepth(doc_) > kMaxXmlNesting) {
    return Fail(error, SystemError::FromCode(corruptCode));
  }
  return true;
}

}  // namespace zm::platform
