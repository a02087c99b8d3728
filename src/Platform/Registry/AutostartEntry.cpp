/*
 * Turns a Run-key value into a desktop autostart file and takes it away again. The command line is
 * split, its program name mapped to a native file, each argument quoted and the whole line
 * escaped; the result goes into a file named after the value. Writing and removing both derive the
 * path through AutostartEntryPath, so they agree on the file.
 */
#include "Platform/Registry/AutostartEntry.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileSafeName.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Files/UserFolders.h"
#include "Platform/Text/CaseMapping.h"
#include "Platform/Text/Utf8.h"

namespace zm::platform {

namespace {

// Splits like a Windows command line: blanks separate, double quotes group
// (and are dropped).
std::vector<std::string> SplitArguments(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < commandLine.size()) {
    if (commandLine[at] == ' ' || commandLine[at] == '\t') {
      ++at;
      continue;
    }
    // Reached only on a non-blank, so "" yields an empty argument. A quote left open runs to the
    // end of the text, and backslashes are ordinary characters, which keeps paths such as C:\a
    // whole.
    std::string argument;
    bool quoted = false;
    for (; at < commandLine.size(); ++at) {
      const char c = commandLine[at];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        argument += c;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// The escapes of a desktop-entry string value.
std::string EscapeValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A quoted Exec argument: the shell's specials escaped, "%" doubled so it is
// no field code.
std::string QuoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // For example 50%$ becomes "50%%\$".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

// Writes a neighbour file and renames it over the target, so a reader finds either the old content
// or the new, not a part. The sync comes before the rename so that the final name is not given to
// data still unwritten.
bool WriteFileAtomically(const std::string& path, const std::string& content, SystemError* error) {
  const std::string temporary = path + ".tmp";
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return Fail(error, SystemError::FromErrno(errno));
  if (::write(file.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      ::fsync(file.get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Taken before the unlink, which may change errno.
    const SystemError failure = SystemError::FromErrno(errno);
    ::unlink(temporary.c_str());
    return Fail(error, failure);
  }
  return true;
}

}  // namespace

std::string DesktopExecLine(const std::string& commandLine) {
  std::vector<std::string> arguments = SplitArguments(commandLine);
  // Empty also when the text starts with "", as there is then no program to run.
  if (arguments.empty() || arguments[0].empty()) return std::string();
  arguments[0] = NativeFileName(arguments[0]);
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(argument);
  }
  // This escape goes over the quoting, not before it: $ becomes \$ and then \\$, and a reader
  // undoes the two layers in reverse.
  return EscapeValue(line);
}

bool AutostartEntryPath(const std::wstring& valueName, std::string& path, SystemError* error) {
  std::string config;
  if (!UserConfigFolder(config, error)) return false;
  // Value names that differ only in case share one file, just as the registry treats them as one
  // value.
  std::wstring folded = valueName;
  unicode::LowerUnits(folded);
  path = config + "/autostart/velmora-" + FileSafeName(unicode::EncodeUtf8(folded.data(), folded.size())) + ".desktop";
  return true;
}

bool WriteAutostartEntry(const std::wstring& valueName, const std::wstring& commandLine, SystemError* error) {
  const std::string exec = DesktopExecLine(unicode::EncodeUtf8(commandLine.data(), commandLine.size()));
  // Covers blank text too, so an entry from an earlier value does not live on.
  if (exec.empty()) return RemoveAutostartEntry(valueName, error);
  std::string path;
  if (!AutostartEntryPath(valueName, path, error)) return false;
  if (!CreateFolders(path.substr(0, path.rfind('/')), error)) return false;
  // Keeps its case, unlike the file name; a line end in it is written as \n, so it stays within
  // its line.
  const std::string name = EscapeValue(unicode::EncodeUtf8(valueName.data(), valueName.size()));
  return WriteFileAtomically(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n", error);
}

bool RemoveAutostartEntry(const std::wstring& valueName, SystemError* error) {
  std::string path;
  if (!AutostartEntryPath(valueName, path, error)) return false;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(error, SystemError::FromErrno(errno));
  return true;
}

}  // namespace zm::platform
