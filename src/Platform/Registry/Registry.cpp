/*
 * Keeps a Windows-style registry in one XML file, where "key" elements nest and hold "value"
 * elements. An open RegistryKey has a path, an access mask and a flag, but no node or file: its
 * value and enumeration calls check the rights, begin a StoreSession and find the key again from
 * the root, so they see what others changed meanwhile. Changes are written by Commit. Values of
 * the Run key are then mirrored as autostart entries.
 */
#include "Platform/Registry/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <pugixml.hpp>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Files/UserFolders.h"
#include "Platform/Registry/AutostartEntry.h"
#include "Platform/Text/CaseMapping.h"
#include "Platform/Text/Utf8.h"
#include "Platform/Xml/XmlNesting.h"
#include "Platform/Xml/XmlStoreFile.h"

namespace zm::platform {

namespace {

std::string ToUtf8(const std::wstring& units) { return unicode::EncodeUtf8(units.data(), units.size()); }

// Names are compared in this lower-cased form but stored as given, so a key keeps the spelling it
// was created with.
std::wstring Fold(const std::wstring& units) {
  std::wstring folded = units;
  unicode::LowerUnits(folded);
  return folded;
}

std::wstring FoldUtf8(const char* utf8) {
  return Fold(unicode::DecodeUtf8Lenient(utf8, std::char_traits<char>::length(utf8)));
}

std::vector<std::wstring> SplitKeyPath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(L'\\', start);
    const std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

// The path is joined again from its parts before comparing, so extra backslashes or another case
// do not hide the Run key.
bool IsRunKey(const std::wstring& path) {
  std::wstring canonical;
  for (const std::wstring& part : SplitKeyPath(path)) canonical += (canonical.empty() ? L"" : L"\\") + part;
  return Fold(canonical) == Fold(kRunKeyPath);
}

// The first match in file order wins. A null parent has no children and gives a null node, so
// callers may pass the result of FindKey unchecked. A missing name attribute reads as empty and so
// matches the empty name.
pugi::xml_node FindNamed(pugi::xml_node parent, const char* element, const std::wstring& name) {
  const std::wstring folded = Fold(name);
  for (pugi::xml_node child : parent.children(element)) {
    if (FoldUtf8(child.attribute("name").value()) == folded) return child;
  }
  return pugi::xml_node();
}

// The names of the children of one kind ("key" or "value"), in file order.
std::vector<std::wstring> ChildNames(pugi::xml_node parent, const char* element) {
  std::vector<std::wstring> names;
  for (const pugi::xml_node node : parent.children(element)) {
    const char* name = node.attribute("name").value();
    names.push_back(unicode::DecodeUtf8Lenient(name, std::char_traits<char>::length(name)));
  }
  return names;
}

// Key levels a store holds: below the root element, and with room for the
// values of the deepest key, within the nesting every reader accepts.
constexpr std::size_t kMaxKeyLevels = kMaxXmlNesting - 2;

// The key's node; missing keys are made when create is set.
pugi::xml_node FindKey(pugi::xml_node root, const std::wstring& path, bool create) {
  pugi::xml_node node = root;
  const std::vector<std::wstring> parts = SplitKeyPath(path);
  // Checked before the walk, so a path that is too deep leaves no half-made keys behind, even with
  // create set.
  if (parts.size() > kMaxKeyLevels) return pugi::xml_node();
  for (const std::wstring& part : parts) {
    pugi::xml_node child = FindNamed(node, "key", part);
    if (!child && create) {
      child = node.append_child("key");
      child.append_attribute("name") = ToUtf8(part).c_str();
    }
    // Null here when the key is missing and create is off, or when the node could not be added. An
    // empty path never gets here and gives the root.
    if (!child) return child;
    node = child;
  }
  return node;
}

// ---- values as XML: readable where the data allows, hex otherwise ----

const struct {
  std::uint32_t type;
  const char* name;
} kTypeNames[] = {
    {reg::REG_NONE, "REG_NONE"},   {reg::REG_SZ, "REG_SZ"},       {reg::REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {reg::REG_BINARY, "REG_BINARY"}, {reg::REG_DWORD, "REG_DWORD"}, {reg::REG_QWORD, "REG_QWORD"},
};

// Types outside the table are written as decimal numbers, which ParseType reads back.
std::string TypeName(std::uint32_t type) {
  for (const auto& row : kTypeNames) {
    if (row.type == type) return row.name;
  }
  return std::to_string(type);
}

bool ParseType(const char* text, std::uint32_t& type) {
  for (const auto& row : kTypeNames) {
    if (std::char_traits<char>::compare(text, row.name, std::char_traits<char>::length(row.name) + 1) == 0) {
      type = row.type;
      return true;
    }
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(text, &end, 10);
  // Refuses empty text, trailing characters and numbers beyond 32 bits; unsigned long can be wider
  // than that, so errno alone would not catch them.
  if (!*text || *end || errno != 0 || number > 0xFFFFFFFFul) return false;
  type = static_cast<std::uint32_t>(number);
  return true;
}

// Goes from the last byte to the first, shifting up each time: 10 27 00 00 (hex) gives 0x27, then
// 0x2710, which is 10000. The number has room for eight bytes; StoreValue passes four or eight.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& data) {
  std::uint64_t number = 0;
  for (std::size_t i = data.size(); i-- > 0;) number = (number << 8) | data[i];
  return number;
}

// The reverse of LittleEndian, lowest byte first: 258 in four bytes is 02 01 00 00.
std::vector<std::uint8_t> LittleEndianBytes(std::uint64_t number, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  return bytes;
}

// The text of string data that survives the trip through an attribute: one
// terminating zero, valid UTF-16, no control characters but tab and line ends.
bool ReadableText(const std::vector<std::uint8_t>& data, std::wstring& units) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  units.clear();
  // Stops before the last unit, which must be the terminating zero and is checked below. A zero
  // any earlier fails as a control character, so text with several terminators is not readable and
  // ends up as hex.
  for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
    const auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit < 0x20 && unit != L'\t' && unit != L'\n' && unit != L'\r') return false;
    units += unit;
  }
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
  // Encoding and strictly decoding must give the same units; otherwise the text form would lose
  // data.
  const std::string utf8 = ToUtf8(units);
  std::wstring back;
  return unicode::DecodeUtf8Strict(utf8.data(), utf8.size(), back) && back == units;
}

std::string Hex(const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : data) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

bool ParseHex(const char* hex, std::vector<std::uint8_t>& data) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  data.clear();
  for (; hex[0]; hex += 2) {
    const int high = digit(hex[0]);
    const int low = hex[1] ? digit(hex[1]) : -1;
    // An odd number of digits also fails here, before the step of two could pass the terminating
    // zero.
    if (high < 0 || low < 0) return false;
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// The old attributes go first, as LoadValue prefers hex: one left from an earlier value would hide
// the new data. A REG_DWORD of four bytes is written as a decimal number, one of three bytes as
// hex, so data of the wrong size is kept exactly.
void StoreValue(pugi::xml_node node, const RegistryValue& value) {
  node.remove_attribute("data");
  node.remove_attribute("hex");
  node.remove_attribute("type");
  node.append_attribute("type") = TypeName(value.type).c_str();
  std::wstring units;
  if ((value.type == reg::REG_SZ || value.type == reg::REG_EXPAND_SZ) && ReadableText(value.data, units)) {
    node.append_attribute("data") = ToUtf8(units).c_str();
  } else if ((value.type == reg::REG_DWORD && value.data.size() == 4) ||
             (value.type == reg::REG_QWORD && value.data.size() == 8)) {
    node.append_attribute("data") = std::to_string(LittleEndian(value.data)).c_str();
  } else {
    node.append_attribute("hex") = Hex(value.data).c_str();
  }
}

bool LoadValue(pugi::xml_node node, RegistryValue& value) {
  if (!ParseType(node.attribute("type").value(), value.type)) return false;
  // The attribute's presence counts, not its content: an empty hex stands for a value with no
  // bytes. It is accepted for any type, including the text and number types.
  if (const pugi::xml_attribute hex = node.attribute("hex")) return ParseHex(hex.value(), value.data);
  const char* data = node.attribute("data").value();
  if (value.type == reg::REG_SZ || value.type == reg::REG_EXPAND_SZ) {
    std::wstring units;
    if (!unicode::DecodeUtf8Strict(data, std::char_traits<char>::length(data), units)) return false;
    // Text puts back the terminating zero that ReadableText left out.
    value.data = RegistryValue::Text(units, value.type).data;
    return true;
  }
  // The other types have no readable form, so without hex they cannot be loaded.
  if (value.type != reg::REG_DWORD && value.type != reg::REG_QWORD) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(data, &end, 10);
  const bool dword = value.type == reg::REG_DWORD;
  // strtoull reports only overflow of its own 64-bit range through errno, so a REG_DWORD needs the
  // extra limit.
  if (!*data || *end || errno != 0 || (dword && number > 0xFFFFFFFFull)) return false;
  value.data = LittleEndianBytes(number, dword ? 4 : 8);
  return true;
}

// ---- the file ----

// One operation on the store: the registry file under its lock.
class StoreSession {
 public:
  // Has to succeed before Root or Commit is used. The caller states through change whether it
  // means to alter the store.
  bool Begin(bool change, SystemError* error) {
    std::string path;
    if (!RegistryFilePath(path, error) ||
        !file_.Begin(path, change, "registry", win32::ERROR_REGISTRY_CORRUPT, error)) {
      return false;
    }
    // A new profile has the Run key, as on Windows.
    if (file_.Created()) FindKey(file_.Root(), kRunKeyPath, true);
    return true;
  }

  pugi::xml_node Root() { return file_.Root(); }
  bool Commit(SystemError* error) { return file_.Commit(error); }

 private:
  XmlStoreFile file_;
};

}  // namespace

RegistryValue RegistryValue::Text(const std::wstring& units, std::uint32_t type) {
  RegistryValue value;
  value.type = type;
  // One zero unit is added whatever units ends with: "A" becomes the bytes 41 00 00 00.
  const std::string bytes = unicode::EncodeUtf16Le(units + L'\0');
  value.data.assign(bytes.begin(), bytes.end());
  return value;
}

RegistryValue RegistryValue::Dword(std::uint32_t number) { return {reg::REG_DWORD, LittleEndianBytes(number, 4)}; }

RegistryValue RegistryValue::Qword(std::uint64_t number) { return {reg::REG_QWORD, LittleEndianBytes(number, 8)}; }

RegistryValue RegistryValue::Binary(std::vector<std::uint8_t> bytes) { return {reg::REG_BINARY, std::move(bytes)}; }

bool RegistryFilePath(std::string& path, SystemError* error) {
  return StoreFilePath(kRegistryFileVariable, "registry.xml", path, error);
}

bool RegistryKey::Open(const std::wstring& path, std::uint32_t access, SystemError* error) {
  StoreSession store;
  if (!store.Begin(false, error)) return false;
  if (!FindKey(store.Root(), path, false)) return Fail(error, SystemError::FromCode(win32::ERROR_FILE_NOT_FOUND));
  // Set only after the key was found, so a failed Open leaves an earlier opening as it was. The
  // access mask is just remembered here; pvt_Check applies it on later calls.
  path_ = path;
  access_ = access;
  open_ = true;
  return true;
}

bool RegistryKey::Create(const std::wstring& path, std::uint32_t access, SystemError* error) {
  StoreSession store;
  if (!store.Begin(true, error)) return false;
  // Looked up without creating first, so that opening an existing key does not rewrite the file.
  if (!FindKey(store.Root(), path, false)) {
    if (!FindKey(store.Root(), path, true)) return Fail(error, SystemError::FromCode(win32::ERROR_INVALID_PARAMETER));
    if (!store.Commit(error)) return false;
  }
  path_ = path;
  access_ = access;
  open_ = true;
  return true;
}

void RegistryKey::Close() {
  path_.clear();
  access_ = 0;
  open_ = false;
}

bool RegistryKey::pvt_Check(std::uint32_t right, SystemError* error) const {
  if (!open_) return Fail(error, SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
  // All bits of right must have been asked for at opening; having some of them is not enough.
  if ((access_ & right) != right) return Fail(error, SystemError::FromCode(win32::ERROR_ACCESS_DENIED));
  return true;
}

bool RegistryKey::QueryValue(const std::wstring& name, RegistryValue& value, SystemError* error) const {
  if (!pvt_Check(reg::KEY_QUERY_VALUE, error)) return false;
  StoreSession store;
  if (!store.Begin(false, error)) return false;
  const pugi::xml_node node = FindNamed(FindKey(store.Root(), path_, false), "value", name);
  // Also the answer when the key itself was removed after opening, as FindKey then gives a null
  // node.
  if (!node) return Fail(error, SystemError::FromCode(win32::ERROR_FILE_NOT_FOUND));
  // Loaded into a local first, so the caller's value stays untouched when the stored one cannot be
  // read.
  RegistryValue read;
  if (!LoadValue(node, read)) return Fail(error, SystemError::FromCode(win32::ERROR_REGISTRY_CORRUPT));
  value = std::move(read);
  return true;
}

bool RegistryKey::SetValue(const std::wstring& name, const RegistryValue& value, SystemError* error) {
  if (!pvt_Check(reg::KEY_SET_VALUE, error)) return false;
  StoreSession store;
  if (!store.Begin(true, error)) return false;
  // A key removed behind our back comes back, as the value needs one.
  pugi::xml_node key = FindKey(store.Root(), path_, true);
  if (!key) return Fail(error, SystemError::FromCode(win32::ERROR_INVALID_PARAMETER));
  pugi::xml_node node = FindNamed(key, "value", name);
  // An existing value is overwritten in place and keeps the spelling of its name; only a new one
  // takes the caller's.
  if (!node) {
    node = key.append_child("value");
    node.append_attribute("name") = ToUtf8(name).c_str();
  }
  StoreValue(node, value);
  if (!store.Commit(error)) return false;
  // The entry is touched only after the commit, so a failed save does not change what starts at
  // login. If the entry fails instead, the call returns false although the value is stored.
  if (!IsRunKey(path_)) return true;
  std::wstring command;
  if (value.type == reg::REG_SZ || value.type == reg::REG_EXPAND_SZ) {
    // Reads up to the first zero or the end, so data without a terminator works and an odd last
    // byte is ignored. For a type other than text the command stays empty, which removes the
    // entry.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
      const auto unit = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
      if (unit == 0) break;
      command += unit;
    }
  }
  return WriteAutostartEntry(name, command, error);
}

bool RegistryKey::DeleteValue(const std::wstring& name, SystemError* error) {
  if (!pvt_Check(reg::KEY_SET_VALUE, error)) return false;
  StoreSession store;
  if (!store.Begin(true, error)) return false;
  pugi::xml_node key = FindKey(store.Root(), path_, false);
  const pugi::xml_node node = FindNamed(key, "value", name);
  if (!node) return Fail(error, SystemError::FromCode(win32::ERROR_FILE_NOT_FOUND));
  // The key is not null here, since a value was found in it.
  key.remove_child(node);
  if (!store.Commit(error)) return false;
  // Outside the Run key the result is true at once; inside it, the entry has to go as well.
  return !IsRunKey(path_) || RemoveAutostartEntry(name, error);
}

bool RegistryKey::EnumValueNames(std::vector<std::wstring>& names, SystemError* error) const {
  if (!pvt_Check(reg::KEY_QUERY_VALUE, error)) return false;
  StoreSession store;
  if (!store.Begin(false, error)) return false;
  // A key removed after opening gives an empty list and success, not an error.
  names = ChildNames(FindKey(store.Root(), path_, false), "value");
  return true;
}

bool RegistryKey::EnumSubKeyNames(std::vector<std::wstring>& names, SystemError* error) const {
  if (!pvt_Check(reg::KEY_ENUMERATE_SUB_KEYS, error)) return false;
  StoreSession store;
  if (!store.Begin(false, error)) return false;
  // Direct children only; deeper keys need a RegistryKey of their own.
  names = ChildNames(FindKey(store.Root(), path_, false), "key");
  return true;
}

}  // namespace zm::platform
