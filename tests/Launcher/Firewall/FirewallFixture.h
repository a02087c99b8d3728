/*
 * Lets a test seed the store behind the code under test, run a firewall operation and compare what
 * was stored, reported and noted. Stored and StoredApplication write through the store's own
 * functions, and StoredRules and StoredApplications read the result back, so neither step depends
 * on the launcher's firewall classes. The store is found through an environment variable, so a
 * test can point it at another file for a while and these helpers follow.
 */
#pragma once
// A firewall test's world: the rule store in a fresh folder, the launcher's
// paths set, every firewall report and note recorded, and injected faults
// cleared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Launcher/Firewall/FirewallErrorReporter.h"
#include "Platform/Firewall/FirewallFaults.h"
#include "Platform/Firewall/FirewallStore.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

// The codes of the firewall's error classes.
constexpr win32::HRESULT kAccessDenied = win32::E_ACCESSDENIED;
// The Win32 code sits in the low 16 bits under 0x8007: EPT_S_NOT_REGISTERED is 1753, or 0x6D9,
// which gives 0x800706D9.
constexpr win32::HRESULT kServiceMissing = win32::HResultFromWin32(win32::EPT_S_NOT_REGISTERED);
constexpr win32::HRESULT kNotFound = win32::HResultFromWin32(win32::ERROR_FILE_NOT_FOUND);
constexpr win32::HRESULT kExists = win32::HResultFromWin32(win32::ERROR_ALREADY_EXISTS);

class FirewallFixture : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kGameFolder = L"/games/Sorvo";
  static constexpr const wchar_t* kLauncherPath = L"/games/Sorvo/SorvoLauncher.exe";
  static constexpr const wchar_t* kClientPath = L"/games/Sorvo/sorvo.exe";

  FirewallFixture() {
    utils::LauncherPaths::Instance().Init(kGameFolder, L"SorvoLauncher.exe");
    SetFirewallErrorHandler([this](const String& text) { reports.push_back(text); });
    SetFirewallNoteHandler([this](const String& text) { notes.push_back(text); });
  }
  // The recording handlers capture this, so they are replaced before the members are destroyed; a
  // later message would otherwise be appended to a dead vector.
  ~FirewallFixture() override {
    SetFirewallErrorHandler(&LogFirewallMessage);
    SetFirewallNoteHandler(&LogFirewallNote);
    utils::LauncherPaths::Instance().Reset();
  }

  // Names the fixture's own file even while a test has the variable pointing elsewhere.
  std::string StorePath() const { return (folder_ / "velmora" / "firewall.xml").string(); }

  static std::vector<platform::firewall::RuleRecord> StoredRules() {
    std::vector<platform::firewall::RuleRecord> rules;
    EXPECT_EQ(platform::firewall::store::ReadRules(rules), 0);
    return rules;
  }
  static std::vector<platform::firewall::ApplicationRecord> StoredApplications() {
    std::vector<platform::firewall::ApplicationRecord> applications;
    EXPECT_EQ(platform::firewall::store::ReadApplications(applications), 0);
    return applications;
  }

  // Leaves protocol and description at the record's defaults and sets a group other than the
  // launcher's, so a pattern compared by grouping misses the entry.
  static platform::firewall::RuleRecord Stored(const std::wstring& name, const std::wstring& program,
                                               std::int32_t action, std::int32_t direction, bool enabled) {
    platform::firewall::RuleRecord record;
    record.name = name;
    record.applicationName = program;
    record.grouping = L"Other";
    record.action = action;
    record.direction = direction;
    record.enabled = enabled;
    EXPECT_EQ(platform::firewall::store::AddRule(record), 0);
    return record;
  }
  static platform::firewall::ApplicationRecord StoredApplication(const std::wstring& name,
                                                                 const std::wstring& program, bool enabled) {
    platform::firewall::ApplicationRecord record;
    record.name = name;
    record.processImageFileName = program;
    record.enabled = enabled;
    EXPECT_EQ(platform::firewall::store::AddApplication(record), 0);
    return record;
  }

  static String Report(const wchar_t* text, std::uint32_t code, const wchar_t* systemText) {
    return String::Format(L"Firewall internal error: %s; code: 0x%08lx; sys_info: %s", text, code, systemText);
  }

  std::vector<String> reports;
  std::vector<String> notes;
  // Declared before file_, whose initializer calls StorePath() and so needs this folder to exist
  // already.
  TempFolder folder_;

 private:
  ScopedEnvironment file_{platform::firewall::kFirewallFileVariable, StorePath()};
  platform::firewall::ScopedFaults faults_;
};

}  // namespace zm::testing
