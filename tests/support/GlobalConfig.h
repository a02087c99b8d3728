#pragma once
// The process-wide configuration, made fresh for each test in an empty
// temporary working folder, with the built-in descriptions and defaults, a
// registry of its own (the launch counter lives there) and no document kept
// from an earlier load or save; it is made fresh again when the test ends.

#include <gtest/gtest.h>

#include <memory>

#include "Content/Config/LauncherInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "support/Processes/CurrentFolder.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class GlobalConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::LauncherPaths::Instance().Init(String(folder_.path().c_str()).c_str(), L"SorvoLauncher");
    Reset();
  }
  void TearDown() override {
    Reset();
    utils::LauncherPaths::Instance().Reset();
  }

  // A fresh configuration (which reads app_type.xml of the folder again).
  void Reset() {
    auto fresh = std::make_shared<utils::LauncherInfo>();
    fresh->GetContent().LoadChains(String());
    fresh->GetLaunchTypes().Load(String());
    fresh->SetDefaults();
    auto config = utils::LauncherInfoSingle::Instance();
    config->Assign(fresh);
    static_cast<utils::LauncherInfoSingle*>(config.Get())->ForgetLoadedXml();
    log_.Clear();
  }

  utils::LockedPtr<utils::LauncherInfo> Config() { return utils::LauncherInfoSingle::Instance(); }
  void SelectChain(const String& chain) { Config()->GetContent().ApplySupportedChains({chain}, L""); }
  void Complete(std::initializer_list<const wchar_t*> parts) {
    for (const wchar_t* part : parts) Config()->GetContent().SetPartCompleted(part, true);
  }
  void AddOption(const String& option) { Config()->settings.GetOptions().Insert(option); }

  TempFolder folder_;
  ScopedEnvironment registry_{"VELMORA_REGISTRY_FILE", (folder_ / "registry.xml").string()};
  CurrentFolder current_{folder_.path()};
  LogCapture log_;
};

}  // namespace zm::testing
