#pragma once
// What the integrity tests share: the part "client" of chain f0 at version
// 2.5 in a game folder of the test's own, the loopback server as update
// service (/info) and as the part's integrity repository (/repo/), and
// helpers that lay files into the game folder and describe them in the
// part's integrity list.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/Files/Checksum.h"
#include "Content/Config/IntegrityOptions.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/DownloadFixture.h"

namespace zm::testing {

inline std::string Adler32Hex(const std::string& data) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", utils::Adler32(utils::kAdler32Initial, data.data(), data.size()));
  return text;
}

// "<path>\t<size>\t<adler32>" and the mark when asked for.
inline std::string ListLine(const std::string& path, const std::string& data, bool missing = false) {
  return path + "\t" + std::to_string(data.size()) + "\t" + Adler32Hex(data) + (missing ? "\tmissing" : "") + "\n";
}

class IntegrityTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Config()->Fields().patchInfoUrls = {String(Url("/info").c_str())};
    Complete({L"launcher", L"client"});
    AddOption(utils::MakeIntegrityOption(L"client"));
    ServeInfo();
  }

  // The update service's answer naming the repository.
  void ServeInfo(const std::string& path = "/info") {
    server_.Answer(path, FixtureResponse::Text("<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
                                               "<reference_repository>" +
                                               Url("/repo/") + "</reference_repository></patch>"));
  }

  static std::string Prefix() { return "/repo/sorvo_2.5_client"; }
  // The repository's path of a listed file.
  static std::string FilePath(const std::string& path) { return Prefix() + "/" + path; }

  std::filesystem::path Game(const std::string& path) const { return folder_.path() / path; }
  void PutGameFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(Game(path).parent_path());
    WriteBytes(Game(path).string(), data);
  }
  std::string GameFile(const std::string& path) const { return ReadBytes(Game(path).string()); }

  // A file of the list, offered by the repository (ranges honoured).
  void List(const std::string& path, const std::string& data, bool missing = false) {
    list_ += ListLine(path, data, missing);
    server_.Answer(FilePath(path), Served(data));
  }
  void ServeList() { server_.Answer(Prefix() + ".filelist.txt", FixtureResponse::Text(list_)); }

  // Serves the list, runs a new action for "client" to its end and returns
  // the action's failed flag.
  bool RunCheck(bool partCompleted = true) {
    ServeList();
    ActionIntegrity action(L"client", &cancel_);
    if (!partCompleted) action.ClearLatestPartFlag();
    Run(action);
    return action.IsFailed();
  }

  bool HasOption(const String& option) { return Config()->settings.GetOptions().Contains(option); }
  String Version() { return Config()->GetPartVersion(L"client"); }
  int Requests(const std::string& path, const std::string& method = "GET") {
    int count = 0;
    for (const FixtureRequest& request : server_.Requests())
      if (request.Path() == path && request.method == method) ++count;
    return count;
  }
  bool PageHas(const std::vector<std::wstring>& page, const std::wstring& line) {
    return std::find(page.begin(), page.end(), line) != page.end();
  }
  static std::wstring Status(const wchar_t* key) {
    return std::wstring(ActionIntegrity::GetTargetText()) + L" " + Text(key);
  }

  std::string list_;
  utils::AtomicInt cancel_;
};

}  // namespace zm::testing
