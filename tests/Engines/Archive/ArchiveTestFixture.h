#pragma once
// A game folder with its temporary folder, real archives made by the 7z
// tool, and handles opened on them through the engine. The library is
// unloaded again after each test, as the test found it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/detail/Handle.h"
#include "Engines/Archive/detail/SevenZipLibrary.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::archive {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(TempFiles());
    utils::LauncherPaths::Instance().Init(String(game_.c_str()).c_str(), L"SorvoLauncher");
  }
  void TearDown() override {
    utils::LauncherPaths::Instance().Reset();
    SevenZipLibrary::Instance().Unload();
  }

  static std::vector<String> Names(const std::vector<std::filesystem::path>& paths) {
    std::vector<String> names;
    for (const auto& path : paths) names.emplace_back(path.c_str());
    return names;
  }

  std::filesystem::path TempFiles() const { return game_ / "UpdatesData" / "temp"; }

  // An open handle with its item list read.
  std::shared_ptr<Handle> OpenHandle(const std::vector<std::filesystem::path>& volumes,
                                     const std::filesystem::path& destination) {
    auto handle = std::make_shared<Handle>();
    EXPECT_EQ(handle->Open(Names(volumes), String(destination.c_str()), nullptr), win32::S_OK);
    EXPECT_EQ(handle->ReadExtractInfo(), win32::S_OK);
    return handle;
  }

  // A run over every file item (folders come with their files), as the
  // extractor sets it up.
  static std::shared_ptr<ArchiveProcessingInfo> AllFiles(const Handle& handle, bool solid = false) {
    std::vector<std::uint32_t> selected;
    std::uint64_t total = 0;
    for (const EXTRACT_ITEM_INFO& item : *handle.GetItems()) {
      if (item.isDirectory) continue;
      selected.push_back(item.index);
      total += item.size;
    }
    auto info = std::make_shared<ArchiveProcessingInfo>(selected, solid);
    info->SetTotal(total);
    return info;
  }

  // Stored, so that damage hits one item's bytes and its checksum tells: a
  // good item of 30000 bytes and a damaged one of 40000 (DamagedBytes).
  std::vector<std::filesystem::path> ArchiveWithADamagedItem(const std::string& good, const std::string& damaged) {
    builder_.AddFile(good, testing::RandomBytes(30000, 6));
    builder_.AddFile(damaged, DamagedBytes());
    testing::ArchiveOptions options;
    options.level = "0";
    const auto volumes = builder_.Build("stored", options);
    EXPECT_TRUE(testing::DamageStoredItem(volumes[0], DamagedBytes()));
    return volumes;
  }
  static std::string DamagedBytes() { return testing::RandomBytes(40000, 7); }

  static const EXTRACT_ITEM_INFO* Find(const Handle& handle, const std::wstring& path) {
    for (const EXTRACT_ITEM_INFO& item : *handle.GetItems()) {
      if (item.path == path) return &item;
    }
    return nullptr;
  }

  testing::TempFolder folder_;
  testing::LogCapture log_;
  std::filesystem::path game_ = folder_.path() / "game";
  testing::ArchiveBuilder builder_{folder_.path() / "archive"};
};

}  // namespace zm::archive
