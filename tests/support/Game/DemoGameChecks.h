#pragma once
// Checks of a game folder against the demo game once an update is through:
// the folder holds exactly the files of the version reached, and the game's
// configuration records that version for every part.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/Game/DemoGame.h"
#include "support/TempFolder.h"

namespace zm::testing {

// The game's files are below these folders; the rest of a game folder
// (programs, logs, downloads) is not compared.
inline bool IsDemoGameFile(const std::string& relativeName) {
  const std::string top = relativeName.substr(0, relativeName.find('/'));
  return top == "sorvo" || top == "bin" || top == "data" || top == "content";
}

// The game folder holds the version's files of every part, byte for byte,
// and no other game file; recordedVersion gives the version text the
// configuration records for a part.
inline void ExpectGameAt(const DemoGame& game, const std::filesystem::path& folder, int version,
                         const std::function<std::string(const std::string& part)>& recordedVersion) {
  std::map<std::string, std::string> expected;
  for (const std::string& part : DemoGame::Parts())
    for (const std::string& file : game.Files(part, version)) expected[file] = game.Bytes(file, version);
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_regular_file() && IsDemoGameFile(name)) found[name] = ReadBytes(entry.path().string());
  }
  EXPECT_EQ(found.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto it = found.find(name);
    EXPECT_TRUE(it != found.end() && it->second == bytes) << name << " is not as in version " << version;
  }
  for (const std::string& part : DemoGame::Parts())
    EXPECT_EQ(recordedVersion(part), DemoGame::VersionText(version)) << part;
}

}  // namespace zm::testing
