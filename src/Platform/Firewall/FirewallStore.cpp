/*
 * Keeps firewall rules and authorised applications as elements of one XML file. Each operation has
 * a Session of its own: Begin opens the file, the operation works on the tree, and Commit writes
 * it back. Change wraps these steps for writers and commits only when the edit gave S_OK; Read and
 * Check never commit. Ids handed out from a counter on the root element tie a record in memory to
 * its element.
 */
#include "Platform/Firewall/FirewallStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Files/UserFolders.h"
#include "Platform/Text/CaseMapping.h"
#include "Platform/Text/Utf8.h"
#include "Platform/Xml/XmlStoreFile.h"

namespace zm::platform::firewall {
namespace {

constexpr const char* kRoot = "firewall";

std::string ToUtf8(const std::wstring& units) { return unicode::EncodeUtf8(units.data(), units.size()); }

// A missing attribute reads as an empty text, since pugixml then gives "" and not null.
std::wstring Text(const pugi::xml_node node, const char* name) {
  const char* utf8 = node.attribute(name).value();
  return unicode::DecodeUtf8Lenient(utf8, std::char_traits<char>::length(utf8));
}

// Takes its text by value, so the caller's spelling stays; the folded form serves only for
// comparing program names.
std::wstring Fold(std::wstring units) {
  unicode::LowerUnits(units);
  return units;
}

HRESULT FromError(const SystemError& error) { return win32::HResultFromWin32(error.code ? error.code : 0); }

// Removing first leaves one attribute of that name whether or not there was one before. Appending
// alone would add a second, and reads would still find the old first one.
void SetText(pugi::xml_node node, const char* name, const std::wstring& value) {
  node.remove_attribute(name);
  node.append_attribute(name) = ToUtf8(value).c_str();
}

void SetNumber(pugi::xml_node node, const char* name, long long value) {
  node.remove_attribute(name);
  node.append_attribute(name) = value;
}

// Attributes that are missing get defaults: any protocol, allow, inbound. A missing "enabled" is
// different and reads as disabled.
RuleRecord LoadRule(const pugi::xml_node node) {
  RuleRecord record;
  record.id = node.attribute("id").as_ullong();
  record.name = Text(node, "name");
  record.description = Text(node, "description");
  record.applicationName = Text(node, "program");
  record.grouping = Text(node, "group");
  record.protocol = node.attribute("protocol").as_int(kProtocolAny);
  record.action = node.attribute("action").as_int(kActionAllow);
  record.direction = node.attribute("direction").as_int(kDirectionIn);
  record.enabled = node.attribute("enabled").as_int() != 0;
  return record;
}

// Leaves the id alone, as Append has set it. The attribute names here must match those in
// LoadRule, or a field would be lost on the next read.
void StoreRule(pugi::xml_node node, const RuleRecord& record) {
  SetText(node, "name", record.name);
  SetText(node, "description", record.description);
  SetText(node, "program", record.applicationName);
  SetText(node, "group", record.grouping);
  SetNumber(node, "protocol", record.protocol);
  SetNumber(node, "action", record.action);
  SetNumber(node, "direction", record.direction);
  SetNumber(node, "enabled", record.enabled ? 1 : 0);
}

ApplicationRecord LoadApplication(const pugi::xml_node node) {
  ApplicationRecord record;
  record.id = node.attribute("id").as_ullong();
  record.name = Text(node, "name");
  record.processImageFileName = Text(node, "program");
  record.enabled = node.attribute("enabled").as_int() != 0;
  return record;
}

void StoreApplication(pugi::xml_node node, const ApplicationRecord& record) {
  SetText(node, "name", record.name);
  SetText(node, "program", record.processImageFileName);
  SetNumber(node, "enabled", record.enabled ? 1 : 0);
}

// One operation on the store file.
class Session {
 public:
  HRESULT Begin(bool change) {
    std::string path;
    SystemError error;
    // The file is begun only if its path was found, so error comes from the first step that
    // failed.
    if (!FirewallFilePath(path, &error) || !file_.Begin(path, change, kRoot, win32::ERROR_INVALID_DATA, &error)) {
      return FromError(error);
    }
    return win32::S_OK;
  }

  pugi::xml_node Root() { return file_.Root(); }

  // A new entry: the next id of the store.
  pugi::xml_node Append(const char* element) {
    pugi::xml_node root = Root();
    // With next-id 7 the entry gets 7 and the root then holds 8; without the attribute, counting
    // starts at 1. Ids of removed entries are not given out again, so an object still holding one
    // finds nothing instead of a stranger's entry.
    const std::uint64_t id = root.attribute("next-id").as_ullong(1);
    SetNumber(root, "next-id", static_cast<long long>(id + 1));
    pugi::xml_node node = root.append_child(element);
    node.append_attribute("id") = static_cast<unsigned long long>(id);
    return node;
  }

  // Gives a null node when no element has the id; callers test for it before they write.
  pugi::xml_node Find(const char* element, std::uint64_t id) {
    for (pugi::xml_node node : Root().children(element)) {
      if (node.attribute("id").as_ullong() == id) return node;
    }
    return pugi::xml_node();
  }

  // Checks with the effective user's rights. A file that does not exist yet passes, so that a
  // first commit is possible.
  HRESULT Commit() {
    // The rename would go round a file the user may not write.
    if (::faccessat(AT_FDCWD, file_.Path().c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
      return FromError(SystemError::FromErrno(errno));
    }
    SystemError error;
    return file_.Commit(&error) ? win32::S_OK : FromError(error);
  }

 private:
  XmlStoreFile file_;
};

// Runs one edit within one session. When change gives anything but S_OK, its edits to the tree are
// dropped with the session and the file is not written.
HRESULT Change(const std::function<HRESULT(Session&)>& change) {
  Session session;
  HRESULT result = session.Begin(true);
  if (result == win32::S_OK) result = change(session);
  return result == win32::S_OK ? session.Commit() : result;
}

template <class Record>
HRESULT Read(const char* element, Record (*load)(pugi::xml_node), std::vector<Record>& out) {
  Session session;
  const HRESULT result = session.Begin(false);
  if (result != win32::S_OK) return result;
  // Cleared only after the store has opened, so on failure the caller keeps the former contents.
  out.clear();
  for (const pugi::xml_node node : session.Root().children(element)) out.push_back(load(node));
  return win32::S_OK;
}

const HRESULT kNotFound = win32::HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);

}  // namespace

bool FirewallFilePath(std::string& path, SystemError* error) {
  return StoreFilePath(kFirewallFileVariable, "firewall.xml", path, error);
}

namespace store {

HRESULT Check() {
  Session session;
  return session.Begin(false);
}

HRESULT ReadRules(std::vector<RuleRecord>& rules) { return Read("rule", &LoadRule, rules); }

// Does not look for a rule of the same name, so names may repeat. The id is filled in before the
// commit and means something only if the call returns S_OK.
HRESULT AddRule(RuleRecord& record) {
  return Change([&](Session& session) {
    const pugi::xml_node node = session.Append("rule");
    StoreRule(node, record);
    record.id = node.attribute("id").as_ullong();
    return win32::S_OK;
  });
}

HRESULT UpdateRule(const RuleRecord& record) {
  return Change([&](Session& session) {
    const pugi::xml_node node = session.Find("rule", record.id);
    // The rule was removed since the caller read it; it is not made anew.
    if (!node) return kNotFound;
    StoreRule(node, record);
    return win32::S_OK;
  });
}

HRESULT RemoveRules(const std::wstring& name) {
  return Change([&](Session& session) {
    // Matches are gathered first and removed afterwards, because removing a node during the loop
    // would destroy the one the iterator steps on from. Names must match exactly, letter case
    // included, unlike program names.
    std::vector<pugi::xml_node> matching;
    for (const pugi::xml_node node : session.Root().children("rule")) {
      if (Text(node, "name") == name) matching.push_back(node);
    }
    for (const pugi::xml_node node : matching) session.Root().remove_child(node);
    return matching.empty() ? kNotFound : win32::S_OK;
  });
}

HRESULT ReadApplications(std::vector<ApplicationRecord>& applications) {
  return Read("application", &LoadApplication, applications);
}

// Keeps one entry per program: with "C:\App.exe" stored under id 3, adding "c:\app.exe" overwrites
// that element's name, program and switch, and the record comes back with id 3. Only a program not
// found gets a new id.
HRESULT AddApplication(ApplicationRecord& record) {
  return Change([&](Session& session) {
    const std::wstring program = Fold(record.processImageFileName);
    pugi::xml_node node;
    for (const pugi::xml_node existing : session.Root().children("application")) {
      if (Fold(Text(existing, "program")) == program) node = existing;
    }
    if (!node) node = session.Append("application");
    StoreApplication(node, record);
    record.id = node.attribute("id").as_ullong();
    return win32::S_OK;
  });
}

HRESULT UpdateApplication(const ApplicationRecord& record) {
  return Change([&](Session& session) {
    // Looks up by id and not by program, so the program name itself can be changed.
    const pugi::xml_node node = session.Find("application", record.id);
    if (!node) return kNotFound;
    StoreApplication(node, record);
    return win32::S_OK;
  });
}

HRESULT RemoveApplication(const std::wstring& processImageFileName) {
  return Change([&](Session& session) {
    const std::wstring program = Fold(processImageFileName);
    for (const pugi::xml_node node : session.Root().children("application")) {
      if (Fold(Text(node, "program")) == program) {
        // Removing inside the loop works here because the function returns at once and the
        // iterator is not moved again.
        session.Root().remove_child(node);
        return win32::S_OK;
      }
    }
    return kNotFound;
  });
}

}  // namespace store

}  // namespace zm::platform::firewall
