/*
 * Explains a failed shell execution, preferring the system error and falling back to the shell's
 * own result code. That code comes from hInstApp, where values from 32 on mean success and smaller
 * ones are looked up in a fixed table.
 */
#include "Base/Errors/ShellExecuteError.h"

#include <map>

#include "Base/Errors/ErrorText.h"

namespace zm::utils {
namespace {

const std::map<std::uint32_t, const wchar_t*>& Explanations() {
  // Built once, on the first call, and only read afterwards.
  static const std::map<std::uint32_t, const wchar_t*> table = {
      {2, L"The specified file was not found."},
      {3, L"The specified path was not found."},
      {5, L"The operating system denied access to the specified file."},
      {8, L"There was not enough memory to complete the operation."},
      {26, L"A sharing violation occurred."},
      {27, L"The file name association is incomplete or invalid."},
      {29, L"The DDE transaction failed"},
      {30, L"The DDE transaction could not be completed because other DDE transactions were being processed."},
      {31, L"There is no application associated with the given file name extension"},
      {32, L"The specified DLL was not found."},
  };
  return table;
}

}  // namespace

String GetShellExecuteErrorText(const platform::ShellExecuteInfo& info) {
  // Tested before the lookup, so only codes below 32 reach the table.
  if (info.hInstApp >= 32) return L"Success";
  const auto entry = Explanations().find(info.hInstApp);
  return entry == Explanations().end() ? String() : String(entry->second);
}

String FormatShellExecuteError(const String& prefix, const platform::ShellExecuteInfo& info, std::int32_t error) {
  // The shell's code is used only when there is no system error. Prefix "Run" with hInstApp 2 then
  // gives "Run. Error(0x00000002): The specified file was not found."
  if (error != 0) return FormatErrorCode(prefix, error);
  return String::Format(L"%s. Error(0x%08lx): %s", prefix, info.hInstApp, GetShellExecuteErrorText(info));
}

}  // namespace zm::utils
