/*
 * Appends time-stamped lines to the file named by an environment variable. Both TraceStage forms
 * look the variable up on each call and do no conversion or file work when it is unset or empty.
 */
#include "Base/Log/StageTrace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zm::utils {

namespace {

const char* TracePath() {
  const char* path = std::getenv(kStageTraceVariable);
  return path && *path ? path : nullptr;
}

void AppendStage(const char* path, const std::string& text) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  const std::int64_t nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  std::string line = std::to_string(nanoseconds) + " ";
  // Line breaks inside the text turn into spaces, one for each character, so a reader can count on
  // one record per line.
  for (const char c : text) line += c == '\n' || c == '\r' ? ' ' : c;
  line += '\n';
  // One write per line, so lines of several threads stay whole.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace

void TraceStage(const std::string& text) {
  if (const char* path = TracePath()) AppendStage(path, text);
}

void TraceStage(const wchar_t* text) {
  if (const char* path = TracePath()) AppendStage(path, String(text ? text : L"").ToUtf8());
}

}  // namespace zm::utils
