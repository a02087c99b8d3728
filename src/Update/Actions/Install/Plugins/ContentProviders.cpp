/*
 * Answers the plug-ins' questions about the content configuration and takes their choices back,
 * through three interfaces of different shape. The first returns shared C++ objects, the second
 * plain structs with raw pointers into a table it owns, the third numbered getters and setters
 * that trade text. Answers are read from the launcher configuration at call time, and choices are
 * written to it and saved. ContentProvider3 needs a successful Init before Get or Set can serve an
 * id.
 */
#include "Update/Actions/Install/Plugins/ContentProviders.h"

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/Config/IntegrityOptions.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"

using zm::String;
using zm::utils::LauncherInfoSingle;

namespace {

constexpr std::int32_t kContentVersion = 1;

// The chain's name, its target's short name and its 64-bit flag, in the
// model's order.
struct ChainView {
  String name;
  bool win64 = false;
};

// Copies names and flags out, so callers can walk the list after the configuration handle is gone.
std::vector<ChainView> AvailableChains() {
  std::vector<ChainView> chains;
  auto config = LauncherInfoSingle::Instance();
  for (const String& name : config->GetContent().GetAvailableChainNames()) {
    chains.push_back(ChainView{name, config->GetContent().GetAvailableChain(name).win64});
  }
  return chains;
}

// string::copy adds no terminator, hence the extra byte written by hand. The array comes from
// new[] and needs an owner that uses delete[], as the unique_ptr in Keep does.
char* CopyText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  return copy;
}

String Decimal(std::uint32_t value) { return String::Format(L"%u", value); }

}  // namespace

std::shared_ptr<CONTENT_TYPES> ContentProvider::GetContentTypes() {
  auto types = std::make_shared<CONTENT_TYPES>();
  for (const ChainView& chain : AvailableChains()) {
    types->types.push_back(
        CONTENT_TYPE{chain.name.ToUtf8(), String(zm::utils::GetChainTargetShortName(chain.name)), chain.win64});
  }
  types->defaultChain = LauncherInfoSingle::Instance()->GetContent().GetDefaultChainName().ToUtf8();
  return types;
}

void ContentProvider::SetContentType(const std::string& name) { SetPreferredChainFromUpdater(name); }

// Everything one table owns, freed together.
struct ContentProvider2::Table {
  CONTENT_TYPES2 record{};
  // Each text has its own array, so pointers already given to entries stay good when this vector
  // grows; the entries are held the same way.
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<std::unique_ptr<CONTENT_TYPE2>> entries;
  std::vector<CONTENT_TYPE2*> pointers;

  const char* Keep(const std::string& text) {
    texts.emplace_back(CopyText(text));
    return texts.back().get();
  }
};

ContentProvider2::ContentProvider2() = default;
ContentProvider2::~ContentProvider2() = default;

CONTENT_TYPES2* ContentProvider2::GetContentTypes() {
  // Frees the table of the previous call: a plug-in must not use an old pointer after asking
  // again.
  table_.reset();
  auto table = std::make_unique<Table>();
  for (const ChainView& chain : AvailableChains()) {
    auto entry = std::make_unique<CONTENT_TYPE2>();
    entry->name = table->Keep(chain.name.ToUtf8());
    entry->targetReached = zm::utils::IsChainTargetReached(chain.name) ? 1 : 0;
    entry->win64 = chain.win64 ? 1 : 0;
    table->pointers.push_back(entry.get());
    table->entries.push_back(std::move(entry));
  }
  String defaultChain;
  String selectedChain;
  {
    auto config = LauncherInfoSingle::Instance();
    defaultChain = config->GetContent().GetDefaultChainName();
    selectedChain = config->GetContent().GetSelectedChainName();
  }
  zm::utils::MapChainToLegacyContent(defaultChain);
  zm::utils::MapChainToLegacyContent(selectedChain);
  table->record.count = static_cast<std::uint32_t>(table->pointers.size());
  // Taken after the loop, since growth could move the pointer array. The move into table_ below
  // passes on ownership without moving the Table itself, so the addresses hold.
  table->record.types = table->pointers.data();
  table->record.defaultChain = table->Keep(defaultChain.ToUtf8());
  table->record.selectedChain = table->Keep(selectedChain.ToUtf8());
  table_ = std::move(table);
  return &table_->record;
}

void ContentProvider2::SetContentType(const char* name) { SetPreferredChainFromUpdater(name ? name : ""); }

// Only version 1 is served. A refused version is still stored, for the warnings in Get and Set,
// and the getters and setters of an earlier successful Init stay in place.
bool ContentProvider3::Init(std::int32_t version) {
  version_ = version;
  if (version != kContentVersion) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Updater requested not supported content3 version:%d", version));
    return false;
  }
  // The position is the id a plug-in asks for, so reordering would change the answers: 0 is the
  // current part, 1 is "1" for the hd target and otherwise "0", 2 and 3 are the two auto-update
  // values in decimal.
  getters_ = {
      [] { return LauncherInfoSingle::Instance()->GetContent().GetCurrentPartName(); },
      [] { return String(zm::utils::GetPreferredTarget() == L"hd" ? L"1" : L"0"); },
      [] { return Decimal(LauncherInfoSingle::Instance()->settings.GetAutoUpdateType()); },
      [] { return Decimal(LauncherInfoSingle::Instance()->Fields().autoUpdate); },
  };
  // Numbered separately from the getters: 0 sets the chain, 1 the auto-update type.
  setters_ = {SetDesiredChain, SetAutoUpdateTypeFromUpdater};
  answers_.assign(getters_.size(), std::u16string());
  return true;
}

const UpdaterChar* ContentProvider3::Get(std::int32_t id) {
  if (id < 0 || static_cast<std::size_t>(id) >= getters_.size() || !getters_[static_cast<std::size_t>(id)]) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Updater requested not registered content3 getter function. version:%d; id:%d",
                                       version_, id));
    return nullptr;
  }
  const auto slot = static_cast<std::size_t>(id);
  // Kept in the id's own slot, so the returned pointer lasts until the same id is asked for again
  // or Init succeeds again; other ids do not disturb it.
  answers_[slot] = ToUpdaterText(getters_[slot]());
  return answers_[slot].c_str();
}

bool ContentProvider3::Set(std::int32_t id, const UpdaterChar* value) {
  if (id < 0 || static_cast<std::size_t>(id) >= setters_.size() || !setters_[static_cast<std::size_t>(id)]) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Updater requested not registered content3 setter function. version:%d; id:%d",
                                       version_, id));
    return false;
  }
  return setters_[static_cast<std::size_t>(id)](FromUpdaterText(value));
}

void SetPreferredChainFromUpdater(const std::string& name) {
  // The getters hand out UTF-8, so the name is read as UTF-8.
  String chain(name.c_str());
  zm::utils::MapLegacyContentName(chain);
  auto config = LauncherInfoSingle::Instance();
  config->GetContent().SetPreferredChain(chain, false, true);
  try {
    // A failed save is only logged; the new preference stays in memory.
    SaveLauncherConfiguration();
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"%s: %s", failure.What(), failure.Message()));
  }
}

bool SetDesiredChain(const String& target) {
  // Declared outside the try so that both handlers can name it; it is still empty if the lookup
  // throws.
  String chain;
  try {
    auto config = LauncherInfoSingle::Instance();
    chain = config->GetContent().FindAvailableChainByTarget(target);
    if (!config->GetContent().IsChainAvailable(chain)) {
      zm::utils::WriteLog(zm::utils::LOG_ERROR,
                          String::Format(L"Failed setting desired chain %s; what: No chain with target %s", chain, target));
      return false;
    }
    config->GetContent().SetPreferredChain(chain, false, true);
    SaveLauncherConfiguration();
    return true;
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"Failed setting desired chain %s; what: %s; msg: %s",
                                                             chain, failure.What(), failure.Message()));
  } catch (...) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        String::Format(L"Failed setting desired chain %s; what: Unknown error", chain));
  }
  return false;
}

bool SetAutoUpdateTypeFromUpdater(const String& text) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the loop cannot overflow. Empty
  // text is refused because it would otherwise read as 0.
  if (text.empty() || text.size() > 9) return false;
  std::uint32_t value = 0;
  for (const wchar_t digit : text) {
    if (digit < L'0' || digit > L'9') return false;
    value = value * 10 + static_cast<std::uint32_t>(digit - L'0');
  }
  if (value > zm::utils::AUTO_UPDATE_CHECK) return false;
  std::uint32_t stored = 0;
  {
    auto config = LauncherInfoSingle::Instance();
    // Both settings change together or not at all: a throw from either setter or from the save
    // puts the clone back.
    const auto copy = config->Clone();
    try {
      config->settings.SetAutoUpdateType(value);
      config->settings.SetDisplayAutoUpdate(zm::utils::DISPLAY_AUTO_UPDATE_SHOW);
      SaveLauncherConfiguration();
    } catch (...) {
      config->Assign(copy);
      return false;
    }
    // Read back inside the scope, then logged after the configuration handle is released.
    stored = config->Fields().autoUpdate;
  }
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"Auto update state change to: " + zm::utils::AutoUpdateTypeToString(stored) +
                                               L". Updater sync will be performed after restart");
  return true;
}
