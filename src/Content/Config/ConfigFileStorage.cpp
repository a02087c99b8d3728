/*
 * Reads and writes the configuration file at path_ under ConfigurationFileLock. Read reports a
 * failure through its return value and the optional outputs, while Write throws. Write formats the
 * whole document in memory first, so the lock is held only for the work on the file itself.
 */
#include "Content/Config/ConfigFileStorage.h"

#include <boost/property_tree/xml_parser.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/WholeFile.h"
#include "Base/Process/ConfigurationLock.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

namespace pt = boost::property_tree;

bool ConfigFileStorage::Read(String& text, int* exists, String* error) const {
  // The outputs are reset first, so an early return leaves nothing from a previous call in them.
  text.clear();
  if (exists) *exists = 0;
  if (error) error->clear();
  auto fail = [error](const String& reason) {
    if (error) *error = reason;
    return false;
  };
  ConfigurationFileLock lock;
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!SysPathExists(path_.c_str(), &isFolder, &size)) return fail(L"Path not found");
  if (isFolder) return fail(L"Expected path exists but not a file");
  // From here on a failure means a file that exists but cannot be read, which LoadConfiguration
  // treats differently from a missing one.
  if (exists) *exists = 1;
  if (size != 0) {
    try {
      ReadUtf8File(path_, &text);
      return true;
    } catch (const SysException& e) {
      return fail(FormatErrorCode(String(), win32::HResultFromWin32(e.GetErrorCode())));
    } catch (...) {
      return fail(L"Unexpected exception during file reading");
    }
  }
  // An empty file skips the reader and is opened only to prove that it can be; success returns
  // true with empty text.
  const int fd = ::open(path_.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(FormatErrorCode(String(), win32::HResultFromWin32(platform::Win32FromErrno(errno))));
  ::close(fd);
  return true;
}

void ConfigFileStorage::Write(const pt::wptree& tree) const {
  std::wostringstream stream;
  pt::write_xml(stream, tree, pt::xml_writer_make_settings<std::wstring>(L'\t', 1, L"UTF-8"));
  // CR LF line ends, whatever the writer used.
  const std::wstring written = stream.str();
  String text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // A CR before LF is dropped because the LF adds its own, so LF and CR LF both come out as CR
    // LF.
    if (written[i] == L'\r' && i + 1 < written.size() && written[i + 1] == L'\n') continue;
    if (written[i] == L'\n') text += L'\r';
    text += written[i];
  }
  const std::string bytes = text.ToUtf8();
  ConfigurationFileLock lock;
  // Never written unlocked: the tray updater may be reading it.
  if (!lock.Held()) {
    std::int32_t code = lock.Result();
    HresultToWin32(lock.Result(), code);
    ZM_THROW_SYS(static_cast<std::uint32_t>(code));
  }
  RemoveLeftoverTempFiles(path_.c_str());
  WriteFileSafe(path_.c_str(), bytes.data(), bytes.size());
}

}  // namespace zm::utils
