/*
 * Reduces the result in an exit word to its hundred and names that for the log, so that all
 * results within one hundred share a name.
 */
#include "Base/Errors/CheckUpdatesExitStatus.h"

#include <algorithm>

#include "Base/Errors/TerminationCode.h"

std::uint32_t CheckUpdatesResult(std::uint32_t code) {
  zm::utils::TerminationCode word;
  word.SetCode(code);
  // Integer division drops the last two digits, so 237 becomes 200; larger results such as 1200
  // are capped and count as failed.
  return std::min<std::uint32_t>(word.GetResult() / 100 * 100, zm::utils::kCheckResultFailed);
}

zm::String FormatCheckUpdatesExitStatus(std::uint32_t code) {
  const wchar_t* name = L"undefined";
  switch (CheckUpdatesResult(code)) {
    case zm::utils::kCheckResultUpToDate: name = L"up to date"; break;
    case zm::utils::kCheckResultUpdatesExist: name = L"updates exist"; break;
    case zm::utils::kCheckResultStarted: name = L"check interrupted"; break;
    case zm::utils::kCheckResultFailed: name = L"check failed"; break;
    default: break;
  }
  return zm::String::Format(L"Exit status: %s.", name) + zm::String::Format(L" Code: 0x%08x", code);
}
