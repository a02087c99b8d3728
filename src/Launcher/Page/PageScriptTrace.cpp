/*
 * Turns a call into the page into one line of text and appends it to the file an environment
 * variable names. TracePageCall looks the variable up on each call, builds the line through
 * FormatPageCall and JsonStringLiteral, then opens and closes the file again, so no state is kept
 * between calls.
 */
#include "Launcher/Page/PageScriptTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zm::utils {

std::string JsonStringLiteral(const String& text) {
  const std::string utf8 = text.ToUtf8();
  std::string literal = "\"";
  for (const char c : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, count as below 0x20 and
    // be escaped by mistake.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      literal += escaped;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

std::string FormatPageCall(const String& function, const std::vector<String>& arguments) {
  std::string line = function.ToUtf8() + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) line += ", ";
    line += JsonStringLiteral(arguments[i]);
  }
  return line + ")";
}

void TracePageCall(const String& function, const std::vector<String>& arguments) {
  const char* path = std::getenv(kPageTraceVariable);
  if (!path || !*path) return;
  const std::string line = FormatPageCall(function, arguments) + "\n";
  // One write per line, so lines of several processes stay whole.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace zm::utils
