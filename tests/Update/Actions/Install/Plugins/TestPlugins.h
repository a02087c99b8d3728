#pragma once
// The test updater plug-ins (TestUpdaterPlugin/TestUpdaterPlugin.cpp) as a patch would
// bring them: copied under a plug-in name, tagged, and signed with a key
// pair made for the test. The fixture points the copies at a script folder
// and reads back the journal of the calls they saw.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Update/Actions/Install/Plugins/InstallStatistics.h"
#include "Update/Actions/Install/Plugins/UpdaterPlugin.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginAbi.h"
#include "support/GlobalConfig.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

// An Ed25519 key pair of the test's own.
class PluginKeys {
 public:
  PluginKeys() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                       EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key_) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
  }
  ~PluginKeys() { EVP_PKEY_free(key_); }
  PluginKeys(const PluginKeys&) = delete;
  PluginKeys& operator=(const PluginKeys&) = delete;

  std::string PublicKeyHex() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
      hex += digits[raw[i] >> 4];
      hex += digits[raw[i] & 15];
    }
    return hex;
  }

  std::string Sign(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
      throw std::runtime_error("signing failed");
    }
    return signature;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The bytes of a built variant ("v1", "v3", "v3c1", "v4", "v4nocreate",
// "v5", "v6") with its tag set.
inline std::string TaggedPlugin(const std::string& variant, const std::string& tag) {
  std::string bytes = ReadBytes(std::string(ZM_TEST_PLUGIN_FOLDER) + "/test_updater_" + variant + ".so");
  static const std::string marker = "@@ZM-TEST-PLUGIN-TAG@@";
  const std::size_t at = bytes.find(marker);
  if (at == std::string::npos || tag.size() >= 64) throw std::runtime_error("no tag marker in " + variant);
  std::string field = tag;
  field.resize(64, '\0');
  bytes.replace(at, 64, field);
  return bytes;
}

// A plug-in file and, with a signer, its signature beside it.
inline void WritePlugin(const std::filesystem::path& file, const std::string& variant, const std::string& tag,
                        const PluginKeys* signer) {
  const std::string bytes = TaggedPlugin(variant, tag);
  WriteBytes(file.string(), bytes);
  if (signer) WriteBytes(file.string() + ".sig", signer->Sign(bytes));
}

// Records what the install action tells the statistics.
class RecordingInstallStatistics final : public InstallStatistics {
 public:
  RecordingInstallStatistics() { InstallStatistics::SetForTesting(this); }
  ~RecordingInstallStatistics() override { InstallStatistics::SetForTesting(nullptr); }
  RecordingInstallStatistics(const RecordingInstallStatistics&) = delete;
  RecordingInstallStatistics& operator=(const RecordingInstallStatistics&) = delete;

  void OnPartInstallStarted() override { Add("started"); }
  void OnPartInstallFinished(bool succeeded) override { Add(succeeded ? "finished 1" : "finished 0"); }
  void SetUpdateStatsPending() override {}
  void MarkInterrupted() override { Add("interrupted"); }
  void BeginInstallTiming() override { Add("begin install"); }
  void EndInstallTiming() override { Add("end install"); }
  void BeginFileDiffTiming() override { Add("begin diff"); }
  void RecordFileDiffTime(const String&, std::int32_t result) override { Add("diff " + std::to_string(result)); }
  void ClearManualIntegrityLaunch() override {}

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int Count(const std::string& call) {
    const std::vector<std::string> calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
};

// The configuration trusts keys_; plug-ins find their scripts in scripts_.
// What reaches the statistics is recorded, never sent.
class PluginTest : public GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    Config()->settings.SetUpdaterPublisherKey(String(keys_.PublicKeyHex().c_str()).c_str());
    Config()->settings.SetLang(L"en");
  }

  std::filesystem::path Game(const std::string& name) const { return folder_ / name; }
  String GamePath(const std::string& name) const { return String(Game(name).c_str()); }

  // A signed plug-in in the game folder.
  String AddPlugin(const std::string& name, const std::string& variant, const std::string& tag,
                   const std::string& script = std::string()) {
    WritePlugin(Game(name), variant, tag, &keys_);
    Script(tag, script);
    return GamePath(name);
  }
  void Script(const std::string& tag, const std::string& text) {
    WriteBytes((scripts_.path() / (tag + ".script")).string(), text);
  }

  // The calls the plug-ins saw, "<tag> <call> ...", in order.
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::ifstream in(scripts_.path() / "journal");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The journal lines of one tag, without the tag.
  std::vector<std::string> Calls(const std::string& tag) const {
    std::vector<std::string> calls;
    for (const std::string& line : Journal()) {
      if (line.compare(0, tag.size() + 1, tag + " ") == 0) calls.push_back(line.substr(tag.size() + 1));
    }
    return calls;
  }
  bool Saw(const std::string& tag, const std::string& call) const {
    for (const std::string& line : Calls(tag)) {
      if (line.compare(0, call.size(), call) == 0) return true;
    }
    return false;
  }

  PluginKeys keys_;
  TempFolder scripts_;
  RecordingInstallStatistics statistics_;
  ScopedEnvironment scriptFolder_{"ZM_TEST_PLUGIN_DIR", scripts_.path().string()};
};

// Loads plug-ins as the install step does, with the test's folder and key.
class LoadingPluginTest : public PluginTest {
 protected:
  UpdaterInfo Info(const wchar_t* language = L"en") {
    UpdaterInfo info;
    info.workingFolder = zm::String(folder_.path().c_str());
    info.launcherModule = this;
    info.language = language;
    return info;
  }
  bool Load(UpdaterPlugin& plugin, const String& path, const wchar_t* language = L"en") {
    UpdaterInfo info = Info(language);
    const bool loaded = plugin.Load(path, info, Config()->settings.GetUpdaterPublisherKey());
    if (!loaded) plugin.Unload();
    return loaded;
  }
};

}  // namespace zm::testing
