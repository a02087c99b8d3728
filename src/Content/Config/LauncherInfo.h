#pragma once
// The launcher configuration: one process-wide record of how the launcher
// behaves on this installation. It owns the content model and the launch
// types, so everything that describes the installation sits behind one
// recursive lock, taken through LauncherInfoSingle::Instance. The file's
// storage, reading and writing and the language choice are collaborators
// of their own (ConfigFileStorage, ConfigFileReader, ConfigFileWriter,
// LanguageFilter); the record forwards to them.

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Content/Config/ConfiguredContentEnvironment.h"
#include "Content/Config/LaunchTypes.h"
#include "Base/Threads/Flags.h"
#include "Base/Threads/LockedPtr.h"
#include "Base/Text/String.h"
#include "Base/Text/StringSet.h"
#include "Content/Model/Content.h"

namespace zm::utils {

enum TRANSPORT_TYPE : std::int32_t { TRANSPORT_TORRENT = 1, TRANSPORT_HTTP = 2, TRANSPORT_COMBINED = 3 };
enum SEEDING_STATE : std::int32_t { SEEDING_DISABLE = 0, SEEDING_ENABLE = 1 };
enum DISPLAY_SEEDING_MODE : std::int32_t { DISPLAY_SEEDING_HIDE = 0, DISPLAY_SEEDING_SHOW = 1 };
enum DISPLAY_AUTO_UPDATE : std::int32_t { DISPLAY_AUTO_UPDATE_HIDE = 0, DISPLAY_AUTO_UPDATE_SHOW = 1 };
enum AUTO_UPDATE_TYPE : std::uint32_t {
  AUTO_UPDATE_DEFAULT_DISABLED = 0,
  AUTO_UPDATE_DISABLED = 1,
  AUTO_UPDATE_INSTALL = 2,
  AUTO_UPDATE_CHECK = 3,
  AUTO_UPDATE_INVALID = 4,
};
enum PRELOAD_STATE : std::int32_t { PRELOAD_NOT_SET = 0, PRELOAD_DISABLE = 1, PRELOAD_ENABLE = 2 };
enum DISPLAY_PRELOAD_OPTIONS : std::int32_t { DISPLAY_PRELOAD_HIDE = 0, DISPLAY_PRELOAD_SHOW = 1 };
enum DISPLAY_RECOVERY : std::int32_t { DISPLAY_RECOVERY_HIDE = 0, DISPLAY_RECOVERY_SHOW = 1 };
enum DISPLAY_SCALING : std::int32_t { DISPLAY_SCALING_HIDE = 0, DISPLAY_SCALING_SHOW = 1 };
enum WINDOW_SCALING : std::int32_t {
  WINDOW_SCALING_NONE = 0,
  WINDOW_SCALING_100 = 1,
  WINDOW_SCALING_125 = 2,
  WINDOW_SCALING_150 = 3,
  WINDOW_SCALING_175 = 4,
  WINDOW_SCALING_200 = 5,
};

// Install-mode bits of the options word.
constexpr std::uint32_t INSTALL_MODE_FORCE_BINDIFFS = 0x1000;
constexpr std::uint32_t INSTALL_MODE_FORCE_UPDATERS = 0x2000;
constexpr std::uint32_t INSTALL_MODE_APPLY_UPDATES = 0x4000;

// The bit of an options word ("default" and the empty word give 0); the
// fallback for any other word. Exact, with case.
std::int32_t InstallModeFromText(const String& word, std::int32_t fallback);
// The word of 0, 0x1000, 0x2000 or 0x4000; null for any other value.
const wchar_t* InstallModeName(std::uint32_t bit);

// 0 acts as 1 (disabled); 4 and more act as 4, which no reader accepts.
AUTO_UPDATE_TYPE ClampAutoUpdateType(std::uint32_t value);

// The install-mode flags and the integrity option names, saved as "options".
class LauncherOptions : public Flags, public StringSet {
 public:
  void SetInstallModeFlags(std::uint32_t word) { Modify(word, ~0u); }
  void SetIntegrityOptions(const std::set<String>& names);
  bool HasIntegrityOptions() const { return !GetAll().empty(); }
  // ";name" for every name, in set order.
  String JoinIntegrityOptions() const;
  // "default", then ";<word>" per set bit, then the integrity names.
  String ToString() const;

  bool operator==(const LauncherOptions& other) const;
};

class LauncherInfo {
 public:
  struct RetryRecord {
    int attempts = 0;
    String text;
    void Increment() { ++attempts; }
    bool operator==(const RetryRecord& other) const { return attempts == other.attempts && text == other.text; }
  };

  // Every field of the record; copying it copies the whole configuration.
  struct Data {
    std::map<String, String> partVersions;
    String selectedTarget;
    std::set<String> explicitKeys;
    Content content{ConfiguredContentEnvironment::Shared()};
    LaunchTypes launchTypes;
    std::int32_t launcherTransport = 0;
    std::int32_t maxConcurrencyHdd = 0;
    std::int32_t maxConcurrencySsd = 0;
    std::int32_t torrentPortsBegin = 0;
    std::int32_t updateProtocolVersion = 0;
    std::int32_t launchCount = 1;
    std::int32_t seedingMode = 0;
    std::int32_t displaySeedingMode = 0;
    std::uint32_t downloadingSpeedLimit = 0;
    std::int32_t connectionsLimit = 0;
    std::int32_t displayAutoUpdate = 0;
    std::int32_t autoUpdateInstallPeriod = 0;
    std::int32_t autoUpdateCheckPeriod = 0;
    std::int32_t autoUpdateFirstCheckPeriod = 0;
    std::int32_t autoClosePeriod = 0;
    std::int32_t autoClosePeriodBg = 0;
    std::int32_t preloadState = 0;
    std::int32_t displayPreloadState = 0;
    bool installModeEnabled = false;
    bool migrationModeEnabled = false;
    std::int32_t displayRecovery = 0;
    std::int32_t displayScaling = 0;
    RetryRecord retryRecord;
    String lang;
    String installMode;
    String statsServiceUrl;
    String customerSupportServiceUrl;
    // Ed25519 public key (hex) whose signatures updater plug-ins must carry;
    // empty: no plug-in is trusted.
    String updaterPublisherKey;
    String gameTitle;
    std::int32_t windowScaling = 0;
    std::vector<String> patchInfoUrls;
    std::vector<String> supportedLangs;
    LauncherOptions options;
    std::uint32_t autoUpdate = 0;
    std::vector<std::int32_t> autoUpdateDelays;

    // "unknown" for a part without a version.
    String GetPartVersion(const String& part) const;
    // Set, and not "unknown".
    bool IsInstallModeKnown() const;
    bool operator==(const Data& other) const;
  };

  // The scalar settings, read and written through their owner.
  class Settings {
   public:
    explicit Settings(LauncherInfo* owner) : owner_(owner) {}
    LauncherInfo& Owner() const { return *owner_; }

#define ZM_SETTING(Type, Name, field)                           \
  Type Get##Name() const { return owner_->data_.field; }        \
  void Set##Name(Type value) { owner_->data_.field = value; }
    ZM_SETTING(std::int32_t, LauncherTransport, launcherTransport)
    ZM_SETTING(std::int32_t, MaxConcurrencyHdd, maxConcurrencyHdd)
    ZM_SETTING(std::int32_t, MaxConcurrencySsd, maxConcurrencySsd)
    ZM_SETTING(std::int32_t, TorrentPortsBegin, torrentPortsBegin)
    ZM_SETTING(std::int32_t, UpdateProtocolVersion, updateProtocolVersion)
    ZM_SETTING(std::int32_t, LaunchCount, launchCount)
    ZM_SETTING(std::int32_t, SeedingMode, seedingMode)
    ZM_SETTING(std::int32_t, DisplaySeedingMode, displaySeedingMode)
    ZM_SETTING(std::uint32_t, DownloadingSpeedLimit, downloadingSpeedLimit)
    ZM_SETTING(std::int32_t, ConnectionsLimit, connectionsLimit)
    ZM_SETTING(std::int32_t, DisplayAutoUpdate, displayAutoUpdate)
    ZM_SETTING(std::int32_t, AutoUpdateInstallPeriod, autoUpdateInstallPeriod)
    ZM_SETTING(std::int32_t, AutoUpdateCheckPeriod, autoUpdateCheckPeriod)
    ZM_SETTING(std::int32_t, AutoUpdateFirstCheckPeriod, autoUpdateFirstCheckPeriod)
    ZM_SETTING(std::int32_t, AutoClosePeriod, autoClosePeriod)
    ZM_SETTING(std::int32_t, AutoClosePeriodBg, autoClosePeriodBg)
    ZM_SETTING(std::int32_t, PreloadState, preloadState)
    ZM_SETTING(std::int32_t, DisplayPreloadState, displayPreloadState)
    ZM_SETTING(std::int32_t, DisplayRecovery, displayRecovery)
    ZM_SETTING(std::int32_t, DisplayScaling, displayScaling)
    ZM_SETTING(std::int32_t, WindowScaling, windowScaling)
#undef ZM_SETTING
    bool IsInstallModeEnabled() const { return owner_->data_.installModeEnabled; }
    void SetInstallModeEnabled(bool value) { owner_->data_.installModeEnabled = value; }
    bool IsMigrationModeEnabled() const { return owner_->data_.migrationModeEnabled; }
    void SetMigrationModeEnabled(bool value) { owner_->data_.migrationModeEnabled = value; }
    RetryRecord GetRetryRecord() const { return owner_->data_.retryRecord; }
    void SetRetryRecord(const RetryRecord& value) { owner_->data_.retryRecord = value; }
    const wchar_t* GetLang() const { return owner_->data_.lang.c_str(); }
    void SetLang(const wchar_t* value) { owner_->data_.lang = String(value); }
    const wchar_t* GetInstallMode() const { return owner_->data_.installMode.c_str(); }
    void SetInstallMode(const wchar_t* value) { owner_->data_.installMode = String(value); }
    const wchar_t* GetStatsServiceUrl() const { return owner_->data_.statsServiceUrl.c_str(); }
    const wchar_t* GetCustomerSupportServiceUrl() const { return owner_->data_.customerSupportServiceUrl.c_str(); }
    const wchar_t* GetUpdaterPublisherKey() const { return owner_->data_.updaterPublisherKey.c_str(); }
    void SetUpdaterPublisherKey(const wchar_t* value) { owner_->data_.updaterPublisherKey = String(value); }
    const wchar_t* GetGameTitle() const { return owner_->data_.gameTitle.c_str(); }
    const std::vector<String>& GetPatchInfoUrls() const { return owner_->data_.patchInfoUrls; }
    const std::vector<String>& GetSupportedLangs() const { return owner_->data_.supportedLangs; }
    LauncherOptions& GetOptions() const { return owner_->data_.options; }
    AUTO_UPDATE_TYPE GetAutoUpdateType() const { return ClampAutoUpdateType(owner_->data_.autoUpdate); }
    void SetAutoUpdateType(std::uint32_t value) { owner_->data_.autoUpdate = value; }

   private:
    LauncherInfo* owner_;
  };

  // Every field at its initial value; the launch count from the registry.
  LauncherInfo();
  LauncherInfo(const LauncherInfo& other);
  LauncherInfo& operator=(const LauncherInfo& other);
  virtual ~LauncherInfo() = default;

  void SetDefaults();
  std::shared_ptr<LauncherInfo> Clone() const;
  void Assign(const std::shared_ptr<LauncherInfo>& source);

  Content& GetContent() { return data_.content; }
  const Content& GetContent() const { return data_.content; }
  LaunchTypes& GetLaunchTypes() { return data_.launchTypes; }
  const LaunchTypes& GetLaunchTypes() const { return data_.launchTypes; }

  String GetPartVersion(const String& part) const;
  void SetPartVersion(const String& part, const String& version) { data_.partVersions[part] = version; }
  bool IsInstallModeKnown() const;
  bool IsSupportedLang(const String& code) const;
  // Keeps only supported languages the localised texts know and chooses the
  // language among them (the system's when none is left); a changed language
  // forgets the versions of the language-dependent parts. The source names
  // the configuration file in a warning.
  void FilterLangs(const String& source);

  // For link kinds 1 to 3 with a customer-support URL configured: the
  // anchor that opens it from a status text or box; nothing otherwise.
  static std::optional<String> GetCustomerSupportLink(int kind);

  // The configuration file, read and written under the configuration lock.
  // Reads the whole file; false with a reason when it cannot.
  static bool ReadConfigFile(const String& path, String& text, int* exists = nullptr, String* error = nullptr);
  // Applies every key of the document; 0 when it is no XML (the values
  // applied before a failure stay).
  int LoadFromData(const String& path, const String& text);
  int LoadFromFile(const String& path);
  // Writes the launch counter and the file; raises "Save config file".
  void SaveToFile(const wchar_t* path);
  // Turns a document into the configuration file.
  virtual void WriteTree(const String& path, const boost::property_tree::wptree& tree);

  // The raw fields, for the file reader and writer and for tests.
  Data& Fields() { return data_; }
  const Data& Fields() const { return data_; }

  Settings settings{this};

 private:
  Data data_;
};

// The process-wide configuration.
class LauncherInfoSingle : public LauncherInfo {
 public:
  // The instance, locked until the accessor goes; made on first use.
  static LockedPtr<LauncherInfo> Instance();

  // Keeps the document just read, so saving it unchanged writes nothing.
  int SetLoadedXml(const String& text);
  const boost::property_tree::wptree& GetLoadedXml() const { return keptTree_; }
  // Forgets it: the next save writes whatever it holds.
  void ForgetLoadedXml() { keptTree_.clear(); }

  // Writes only a document that differs from the one last read or written.
  void WriteTree(const String& path, const boost::property_tree::wptree& tree) override;

 private:
  LauncherInfoSingle() = default;
  boost::property_tree::wptree keptTree_;
};

}  // namespace zm::utils
