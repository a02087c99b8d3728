#pragma once
// The current user's registry: one XML file shared by both programs,
// $VELMORA_REGISTRY_FILE (tests), else $XDG_CONFIG_HOME/velmora/registry.xml
// (~/.config when unset). Key paths ("Software\Sorvo") and value names
// compare without case and keep the case they were created with. Every
// operation reads the file under a lock file; a change replaces it whole
// (temporary file, fsync, rename), so other processes see all or nothing.
//
// A new profile has the Run key, as on Windows. Every value set in or
// deleted from it is mirrored as an XDG autostart entry (AutostartEntry.h).

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

namespace reg {
// Value types.
constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_QWORD = 11;
// Access rights.
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr std::uint32_t KEY_NOTIFY = 0x0010;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
}  // namespace reg

constexpr const char* kRegistryFileVariable = "VELMORA_REGISTRY_FILE";
constexpr const wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RegistryValue {
  std::uint32_t type = reg::REG_NONE;
  // As Windows stores it: strings are UTF-16LE with their terminating zero.
  std::vector<std::uint8_t> data;

  static RegistryValue Text(const std::wstring& units, std::uint32_t type = reg::REG_SZ);
  static RegistryValue Dword(std::uint32_t number);
  static RegistryValue Qword(std::uint64_t number);
  static RegistryValue Binary(std::vector<std::uint8_t> bytes);

  bool operator==(const RegistryValue& other) const { return type == other.type && data == other.data; }
};

bool RegistryFilePath(std::string& path, SystemError* error = nullptr);

// An open key. Failures carry Windows codes: ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_ACCESS_DENIED for a right the key was not
// opened with, ERROR_REGISTRY_CORRUPT for a file that cannot be read.
class RegistryKey {
 public:
  // Opens an existing key.
  bool Open(const std::wstring& path, std::uint32_t access, SystemError* error = nullptr);
  // Opens the key, creating it and the keys above it when missing.
  bool Create(const std::wstring& path, std::uint32_t access, SystemError* error = nullptr);
  void Close();
  bool IsOpen() const { return open_; }
  std::uint32_t Access() const { return access_; }

  bool QueryValue(const std::wstring& name, RegistryValue& value, SystemError* error = nullptr) const;
  bool SetValue(const std::wstring& name, const RegistryValue& value, SystemError* error = nullptr);
  bool DeleteValue(const std::wstring& name, SystemError* error = nullptr);
  // In the order the values were first set.
  bool EnumValueNames(std::vector<std::wstring>& names, SystemError* error = nullptr) const;
  // The keys directly below, in the order they were made.
  bool EnumSubKeyNames(std::vector<std::wstring>& names, SystemError* error = nullptr) const;

 private:
  bool pvt_Check(std::uint32_t right, SystemError* error) const;

  std::wstring path_;
  std::uint32_t access_ = 0;
  bool open_ = false;
};

}  // namespace zm::platform
