/*
 * Answers a small subset of WQL about the machine's disks. ConnectServer accepts the storage
 * namespace alone and hands out a Services; its ExecQuery splits the text into tokens, parses them
 * into a Statement, checks the names against a ClassSchema, then builds, filters and projects the
 * objects. The Enumerator receives the finished list, so disks are read during ExecQuery and not
 * while results are fetched. Class, property and keyword names compare without case throughout.
 */
#include "Platform/System/Wmi.h"

#include <algorithm>
#include <cwctype>

#include "Platform/System/BlockDevices.h"

namespace zm::platform::wmi {
namespace {

const wchar_t kStorageNamespace[] = L"ROOT\\MICROSOFT\\WINDOWS\\STORAGE";

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

bool SameName(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

// What a query may name and how the objects are made. properties must agree with what instances
// puts into each object, because queries are checked against this list before any object exists.
struct ClassSchema {
  const wchar_t* name;
  std::vector<std::wstring> properties;
  std::vector<ClassObject> (*instances)();
};

std::int32_t MediaTypeOf(DeviceNumber disk) {
  std::uint64_t rotational = 0;
  SystemError ignored;
  // A disk that does not tell stays in the results with an unspecified type.
  if (!ReadQueueAttribute(disk, "rotational", rotational, ignored)) return kMediaTypeUnspecified;
  return rotational == 0 ? kMediaTypeSsd : kMediaTypeHdd;
}

std::vector<ClassObject> PhysicalDisks() {
  std::vector<ClassObject> objects;
  for (const DiskEntry& disk : ListDisks()) {
    ClassObject object;
    // The id is the packed device number in decimal: disk 8:0 gives 8 << 20, the text "8388608".
    object.Put(L"DeviceId", Variant::Text(std::to_wstring(disk.device.Packed())));
    object.Put(L"MediaType", Variant::Int(MediaTypeOf(disk.device)));
    objects.push_back(std::move(object));
  }
  return objects;
}

const std::vector<ClassSchema>& StorageClasses() {
  // A new class needs only a row here; ExecQuery finds it by name and calls its function anew for
  // each query.
  static const std::vector<ClassSchema> classes = {
      {L"MSFT_PhysicalDisk", {L"DeviceId", L"MediaType"}, &PhysicalDisks},
  };
  return classes;
}

// Words, quoted texts and the signs * , = of a WQL statement.
bool Tokenize(const std::wstring& query, std::vector<std::wstring>& tokens) {
  for (std::size_t at = 0; at < query.size();) {
    const wchar_t c = query[at];
    if (std::iswspace(static_cast<wint_t>(c))) {
      ++at;
    } else if (c == L'*' || c == L',' || c == L'=') {
      tokens.emplace_back(1, c);
      ++at;
    } else if (c == L'\'' || c == L'"') {
      const std::size_t close = query.find(c, at + 1);
      // An unclosed quote makes the whole query invalid. There are no escapes: a text ends at the
      // next quote of the kind that opened it.
      if (close == std::wstring::npos) return false;
      // The quotes stay on the token, so that Parse can tell a quoted text from a name or keyword.
      tokens.push_back(query.substr(at, close - at + 1));
      at = close + 1;
    } else {
      // A word ends at a blank, sign or quote, so "MediaType=4" gives three tokens without any
      // spaces. The character at this position is none of these, so the word has at least one
      // character and the outer loop advances.
      std::size_t end = at;
      while (end < query.size() && !std::iswspace(static_cast<wint_t>(query[end])) &&
             std::wstring(L"*,='\"").find(query[end]) == std::wstring::npos) {
        ++end;
      }
      tokens.push_back(query.substr(at, end - at));
      at = end;
    }
  }
  return true;
}

bool IsQuoted(const std::wstring& token) { return !token.empty() && (token[0] == L'\'' || token[0] == L'"'); }

struct Statement {
  std::vector<std::wstring> select;  // empty for *
  std::wstring className;
  std::wstring whereName;
  std::wstring whereValue;
};

// Accepts SELECT with * or a list of names, FROM a class, and optionally WHERE with a single name
// = value. On failure statement may be partly filled and must not be used.
bool Parse(const std::vector<std::wstring>& tokens, Statement& statement) {
  std::size_t at = 0;
  auto next = [&](std::wstring& token) {
    if (at >= tokens.size()) return false;
    token = tokens[at++];
    return true;
  };
  std::wstring token;
  if (!next(token) || !SameName(token, L"SELECT") || !next(token)) return false;
  if (token != L"*") {
    for (;;) {
      // Catches a missing column, as in "SELECT FROM x" or "SELECT a, FROM x", which would
      // otherwise take the keyword for a property.
      if (IsQuoted(token) || token == L"," || SameName(token, L"FROM")) return false;
      statement.select.push_back(token);
      // Only looks at the token; when it is no comma it stays unread for the FROM check below.
      if (at >= tokens.size() || tokens[at] != L",") break;
      ++at;
      if (!next(token)) return false;
    }
  }
  if (!next(token) || !SameName(token, L"FROM") || !next(statement.className) || IsQuoted(statement.className)) {
    return false;
  }
  if (at == tokens.size()) return true;
  // The value must be the last token, so a further condition with AND is refused instead of being
  // ignored.
  if (!next(token) || !SameName(token, L"WHERE") || !next(statement.whereName) || !next(token) || token != L"=" ||
      !next(statement.whereValue) || at != tokens.size()) {
    return false;
  }
  std::wstring& value = statement.whereValue;
  // Tokenize yields quoted tokens only with both quotes, so there are at least two characters to
  // take off; '' becomes an empty value.
  if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
  return true;
}

bool Matches(const ClassObject& object, const Statement& statement) {
  if (statement.whereName.empty()) return true;
  Variant value;
  object.Get(statement.whereName, value);
  // Text properties compare without case. For integers the wanted text is converted first, so 4
  // and '4' both match the number 4, while text that is no number matches nothing and raises no
  // error.
  if (value.Type() == VT_BSTR) return SameName(value.bstrVal(), statement.whereValue);
  if (value.Type() != VT_I4) return false;
  Variant wanted;
  return win32::Succeeded(Variant::Text(statement.whereValue).ChangeType(wanted, VT_I4)) &&
         wanted.lVal() == value.lVal();
}

bool HasProperty(const ClassSchema& schema, const std::wstring& name) {
  return std::any_of(schema.properties.begin(), schema.properties.end(),
                     [&](const std::wstring& property) { return SameName(property, name); });
}

}  // namespace

void ClassObject::Put(const std::wstring& name, const Variant& value) { properties_.emplace_back(name, value); }

HRESULT ClassObject::Get(const std::wstring& name, Variant& value) const {
  for (const auto& property : properties_) {
    if (SameName(property.first, name)) {
      value = property.second;
      return win32::S_OK;
    }
  }
  return WBEM_E_NOT_FOUND;
}

HRESULT Enumerator::Next(std::uint32_t, ClassObject& object) {
  // At the end object is left as it was. The first argument is not used, as nothing has to be
  // waited for.
  if (next_ >= objects_.size()) return WBEM_S_FALSE;
  object = objects_[next_++];
  return win32::S_OK;
}

HRESULT Services::ExecQuery(const std::wstring& language, const std::wstring& query,
                            std::unique_ptr<Enumerator>& result) const {
  if (!SameName(language, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
  std::vector<std::wstring> tokens;
  Statement statement;
  // The checks run from language to syntax to class to properties, and the first that fails
  // decides the code. result is assigned only at the very end, so a failed query leaves it
  // untouched.
  if (!Tokenize(query, tokens) || !Parse(tokens, statement)) return WBEM_E_INVALID_QUERY;
  const auto& classes = StorageClasses();
  const auto schema = std::find_if(classes.begin(), classes.end(),
                                   [&](const ClassSchema& entry) { return SameName(entry.name, statement.className); });
  if (schema == classes.end()) return WBEM_E_INVALID_CLASS;
  for (const std::wstring& name : statement.select) {
    if (!HasProperty(*schema, name)) return WBEM_E_INVALID_QUERY;
  }
  // Checked before any object is built, so an unknown property is an error even on a machine
  // without disks.
  if (!statement.whereName.empty() && !HasProperty(*schema, statement.whereName)) return WBEM_E_INVALID_QUERY;

  std::vector<ClassObject> objects;
  for (const ClassObject& object : schema->instances()) {
    if (!Matches(object, statement)) continue;
    if (statement.select.empty()) {
      objects.push_back(object);
      continue;
    }
    ClassObject selected;
    for (const std::wstring& name : statement.select) {
      Variant value;
      object.Get(name, value);
      // The property carries the spelling and position of the select list, not the schema's; Get
      // finds it in either case.
      selected.Put(name, value);
    }
    objects.push_back(std::move(selected));
  }
  result = std::make_unique<Enumerator>(std::move(objects));
  return win32::S_OK;
}

HRESULT ConnectServer(const std::wstring& nameSpace, std::unique_ptr<Services>& services) {
  // Apart from letter case the spelling must match exactly, so forward slashes are refused.
  // services is set only on success.
  if (!SameName(nameSpace, kStorageNamespace)) return WBEM_E_INVALID_NAMESPACE;
  services = std::make_unique<Services>();
  return win32::S_OK;
}

}  // namespace zm::platform::wmi
