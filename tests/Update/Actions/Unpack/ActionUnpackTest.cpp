/*
 * Runs ActionUnpack over real archives in a temporary game folder and checks the files it leaves,
 * its alerts, its statistics calls and its progress. UnpackTestBase builds the archives and keeps
 * their source trees, which ExpectUnpacked later compares with the target folders. A test
 * registers packages with AddPackage, drives the action with Step until IsDone, then drains the
 * alerts and compares them, mostly as short lines. Start has to run before an archive is made, as
 * it creates the folders the volumes are moved to. The last test class uses the real statistics
 * collector in place of the recorder.
 */
#include "Update/Actions/Unpack/ActionUnpack.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Files/LauncherPaths.h"
#include "Stats/StatsTestFixture.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"
#include "Update/Actions/Unpack/UnpackStatistics.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using zm::testing::ArchiveBuilder;
using zm::testing::ArchiveOptions;
using zm::testing::RandomBytes;
using zm::testing::ReadFileBytes;
using zm::testing::ReadTree;
using zm::testing::TextBytes;
using ArchivePtr = zm::PatchInfo::ArchivePtr;
using Files = std::map<std::string, std::string>;

// Writes down the statistics calls in the order they come. The constructor installs the object as
// the current UnpackStatistics and the destructor sets that to null, whichever object was
// installed. So a recorder made inside a test takes over from the one in the test class, and after
// its end neither is installed until the next one is made.
class RecordingUnpackStatistics final : public UnpackStatistics {
 public:
  RecordingUnpackStatistics() { UnpackStatistics::SetForTesting(this); }
  ~RecordingUnpackStatistics() override { UnpackStatistics::SetForTesting(nullptr); }
  // The installed pointer is this object's address, so a copy would not receive calls, yet its
  // destructor would uninstall the original.
  RecordingUnpackStatistics(const RecordingUnpackStatistics&) = delete;
  RecordingUnpackStatistics& operator=(const RecordingUnpackStatistics&) = delete;

  void OnPartUnpackStarted() override { Add(L"part started"); }
  void OnPartUnpackFinished(bool succeeded) override { Add(succeeded ? L"part succeeded" : L"part failed"); }
  void BeginPatchUnpack(const String& patch) override { Add(L"begin " + patch); }
  void EndPatchUnpack(const String& patch) override { Add(L"end " + patch); }
  void MarkInterrupted() override { Add(L"interrupted"); }

  std::vector<std::string> Calls() {
    // Calls may arrive on another thread than the test's, so the list is copied out under the
    // lock.
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  void Add(const String& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call.ToUtf8());
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
};

std::int32_t IdOf(const zm::Alert& alert) {
  // The context pointer carries the package id as a plain number and is not dereferenced. The step
  // through intptr_t is needed because a 64-bit pointer cannot be cast straight to 32 bits.
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(alert.GetContext()));
}

// An alert in a line: "complete 1 one.zmpkg", "open error 2 kind 1 two.zmpkg",
// "extract error 2 kind 2 two.zmpkg <file>", "disk full <code>".
std::string Describe(const zm::Alert& alert) {
  if (const auto* complete = dynamic_cast<const unpack_complete_alert*>(&alert)) {
    return "complete " + std::to_string(IdOf(alert)) + " " + complete->GetPackageName().ToUtf8();
  }
  if (const auto* open = dynamic_cast<const unpack_extractor_error*>(&alert)) {
    return "open error " + std::to_string(IdOf(alert)) + " kind " + std::to_string(open->GetErrorKind()) + " " +
           open->GetPackageName().ToUtf8();
  }
  if (const auto* extract = dynamic_cast<const unpack_file_extract_error*>(&alert)) {
    return "extract error " + std::to_string(IdOf(alert)) + " kind " + std::to_string(extract->GetErrorKind()) + " " +
           extract->GetPackageName().ToUtf8() + " " + extract->GetFile().ToUtf8();
  }
  if (const auto* full = dynamic_cast<const file_disk_full_error*>(&alert)) {
    return "disk full " + std::to_string(full->GetErrorCode());
  }
  // An alert of another type still becomes a line, so it shows up as a difference in the compared
  // list instead of being dropped.
  return "other " + String(alert.What()).ToUtf8();
}

// A tmpfs of the given size mounted on a folder while it lives.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
    // The mount point has to exist before mount is called.
    std::filesystem::create_directories(folder);
    // Mounting needs privileges that a test run may not have. A failure is therefore kept as text
    // for the caller, which can skip the test, and is not thrown.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~ScopedTmpfs() {
    // MNT_DETACH takes the mount out of the tree at once even if a file on it is still open, where
    // a plain unmount would fail as busy. Without a successful mount there is nothing to undo.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

// Makes real patch archives in a game folder's download folder, the way the
// download stage leaves them, and runs the action over them.
class UnpackTestBase {
 protected:
  // Can be called again with game_ itself after the folder was deleted: assigning a path to itself
  // changes nothing, and the folders are made anew.
  void Start(const std::filesystem::path& game) {
    game_ = game;
    std::filesystem::create_directories(game_ / "Updates");
    std::filesystem::create_directories(game_ / "UpdatesData" / "temp");
    zm::utils::LauncherPaths::Instance().Init(String(game_.c_str()).c_str(), L"SorvoLauncher");
  }
  static void Finish() { zm::utils::LauncherPaths::Instance().Reset(); }

  // The archive "<name>.zmpkg" (or its volumes) of the files.
  ArchivePtr MakeArchive(const std::string& name, const Files& files, ArchiveOptions options = {}) {
    // The sources lie beside the game folder, not in it, so they are not part of what the action
    // reads or of what remove_all(game_) deletes.
    ArchiveBuilder builder(game_.parent_path() / "sources" / name);
    for (const auto& [path, bytes] : files) builder.AddFile(path, bytes);
    auto archive = std::make_shared<zm::PatchInfo::PatchArchive>(String(name.c_str()));
    std::uint32_t index = 0;
    for (const auto& made : builder.Build(name, options)) {
      auto volume = std::make_shared<zm::PatchInfo::ArchiveVolumeFile>();
      volume->fileName = String(made.filename().c_str());
      volume->patchId = archive->GetName();
      // Volumes are numbered from 0 in the order Build returns them.
      volume->entryIndex = index++;
      // The size must be read before the rename, since nothing is left at the old path afterwards.
      volume->size = std::filesystem::file_size(made);
      std::filesystem::rename(made, game_ / "Updates" / made.filename());
      archive->AddVolume(volume);
    }
    // ExpectUnpacked looks the source tree up by this name. An archive from MissingArchive has no
    // entry, and the lookup would throw for it.
    sources_[name] = builder.source();
    return archive;
  }

  // An archive "<name>.zmpkg" of the declared size whose file is not there.
  static ArchivePtr MissingArchive(const std::string& name, std::uint64_t size) {
    auto archive = std::make_shared<zm::PatchInfo::PatchArchive>(String(name.c_str()));
    auto volume = std::make_shared<zm::PatchInfo::ArchiveVolumeFile>();
    volume->fileName = String((name + ".zmpkg").c_str());
    // With no file to measure, this declared packed size is all that an estimate can start from.
    volume->size = size;
    archive->AddVolume(volume);
    return archive;
  }

  std::filesystem::path TargetPath(const std::string& name) const { return game_ / "UpdatesData" / (name + ".unpack"); }
  String Target(const std::string& name) const { return String(TargetPath(name).c_str()) + L"/"; }

  static void RunToEnd(ActionUnpack& action) {
    // A failed part ends this loop just as a successful one does, so the outcome has to be read
    // from the alerts and statistics afterwards.
    while (!action.IsDone()) {
      action.Step();
      // As the activity's thread does.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Empties the queue, up to the first null. A second call returns just the alerts raised since
  // the first.
  static std::vector<zm::AlertPtr> PopAlerts(Action& action) {
    std::vector<zm::AlertPtr> alerts;
    while (zm::AlertPtr alert = action.PopAlert()) alerts.push_back(alert);
    return alerts;
  }
  static std::vector<std::string> TakeAlerts(Action& action) {
    std::vector<std::string> alerts;
    for (const zm::AlertPtr& alert : PopAlerts(action)) alerts.push_back(Describe(*alert));
    return alerts;
  }

  // The target holds what the archive holds, or (partly) only a part of it:
  // whole files in either case. Failures name the files, not their bytes.
  void ExpectUnpacked(const std::string& name, bool partly = false) {
    const auto source = ReadTree(sources_.at(name));
    const auto target = ReadTree(TargetPath(name));
    // This direction catches cut or altered files as well as files the archive does not hold. The
    // loop further down goes the other way and finds files that are missing, which a partly
    // unpacked target is allowed to have.
    for (const auto& [path, content] : target) {
      const auto found = source.find(path);
      // EXPECT_TRUE is used on the comparison because EXPECT_EQ would print both contents on a
      // mismatch.
      EXPECT_TRUE(found != source.end() && found->second == content)
          << path << ": " << content.size() << " bytes that are not the archive's";
    }
    if (!partly) {
      for (const auto& entry : source) EXPECT_TRUE(target.count(entry.first)) << entry.first << " missing";
    }
  }
  void ExpectNothingPartial(const std::string& name) { ExpectUnpacked(name, true); }

  // is_empty throws when the folder does not exist, so temp has to be there even if a test has
  // mounted something over its parent.
  bool TempIsEmpty() const { return std::filesystem::is_empty(game_ / "UpdatesData" / "temp"); }

  static std::uint64_t SizeOf(const Files& files) {
    std::uint64_t total = 0;
    for (const auto& entry : files) total += entry.second.size();
    return total;
  }

  std::filesystem::path game_;
  std::map<std::string, std::filesystem::path> sources_;
};

class ActionUnpackTest : public ::testing::Test, public UnpackTestBase {
 protected:
  void SetUp() override { Start(folder_.path() / "game"); }
  // Runs before the members are destroyed, so the launcher paths are reset while the temporary
  // folder still exists.
  void TearDown() override { Finish(); }

  zm::testing::TempFolder folder_;
  zm::testing::LogCapture log_;
  RecordingUnpackStatistics statistics_;
};

// Unpacked sizes used in the checks below: 30000 + 20000 + 25000 = 75000 bytes here, 21000 in kTwo
// and 5000 in kThree.
const Files kOne = {{"bin/client", RandomBytes(30000, 1)},
                    {"data/a.txt", TextBytes(20000, 2)},
                    {"data/sub/b.bin", RandomBytes(25000, 3)}};
const Files kTwo = {{"x.bin", RandomBytes(9000, 4)}, {"y/z.txt", TextBytes(12000, 5)}};
const Files kThree = {{"three.dat", RandomBytes(5000, 6)}};

TEST_F(ActionUnpackTest, PackagesUnpackOneAfterAnotherInTheirOrder) {
  ArchiveOptions volumes;
  // The 55000 random bytes in kOne barely compress, so two volumes of 20k cannot hold them and at
  // least three are made.
  volumes.volumeSize = "20k";
  ArchiveOptions solid;
  solid.solid = true;
  const ArchivePtr one = MakeArchive("one", kOne, volumes);
  ASSERT_GE(one->GetVolumes().size(), 3u);
  const ArchivePtr two = MakeArchive("two", kTwo, solid);
  const ArchivePtr three = MakeArchive("three", kThree);

  ActionUnpack action(L"client");
  // Ids count up from 1 in the order of registration, and the alerts carry the same numbers.
  EXPECT_EQ(action.AddPackage(one, Target("one"), false), 1);
  EXPECT_EQ(action.AddPackage(two, Target("two"), false), 2);
  EXPECT_EQ(action.AddPackage(three, Target("three"), false), 3);
  EXPECT_EQ(action.GetPackageSize(1), SizeOf(kOne));
  EXPECT_EQ(action.GetPackageSize(2), SizeOf(kTwo));
  EXPECT_EQ(action.GetPackageSize(3), SizeOf(kThree));
  // An id that was not given out has size 0 and is no error.
  EXPECT_EQ(action.GetPackageSize(4), 0u);
  EXPECT_EQ(action.GetProgress(), 0.0);
  // Registering opens nothing for good.
  EXPECT_FALSE(std::filesystem::exists(TargetPath("one")));

  RunToEnd(action);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(TakeAlerts(action),
            (std::vector<std::string>{"complete 1 one.zmpkg", "complete 2 two.zmpkg", "complete 3 three.zmpkg"}));
  // One package at a time: each ends before the next begins.
  EXPECT_EQ(statistics_.Calls(),
            (std::vector<std::string>{"part started", "begin one.zmpkg.1", "end one.zmpkg.1", "begin two.zmpkg",
                                 "end two.zmpkg", "begin three.zmpkg", "end three.zmpkg", "part succeeded"}));
  ExpectUnpacked("one");
  ExpectUnpacked("two");
  ExpectUnpacked("three");
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_EQ(action.GetProgress(), 1.0);
}

TEST_F(ActionUnpackTest, WithoutPackagesTheFirstStepEndsIt) {
  ActionUnpack action(L"client");
  action.Step();
  EXPECT_TRUE(action.IsDone());
  // Progress stays at 0.0 although the action is done, so the end has to be read from IsDone and
  // not from the progress.
  EXPECT_EQ(action.GetProgress(), 0.0);
  EXPECT_TRUE(TakeAlerts(action).empty());
  EXPECT_EQ(statistics_.Calls(), (std::vector<std::string>{"part started", "part succeeded"}));
}

TEST_F(ActionUnpackTest, CheckOnlyPackagesAreMeasuredAndUnmeasuredOnesEstimated) {
  // Declared packed size 100 for 150 bytes unpacked: a ratio of 1.5.
  const ArchivePtr normal = MakeArchive("normal", {{"f.txt", std::string(150, 'n')}});
  normal->GetVolumes().front()->size = 100;
  const ArchivePtr measured = MakeArchive("measured", kTwo);
  // With a packed size of 0 this package must stay out of the ratio. If its 21000 bytes counted,
  // the ratio would be (150 + 21000) / 100 = 211.5 and not 1.5.
  measured->GetVolumes().front()->size = 0;
  // Never downloaded: it cannot be measured.
  const ArchivePtr gone = MissingArchive("gone", 1001);

  ActionUnpack action(L"client");
  EXPECT_EQ(action.AddPackage(normal, Target("normal"), false), 1);
  EXPECT_EQ(action.AddPackage(measured, Target("measured"), true), 2);
  // A check-only package whose file is missing still gets an id and raises no alert. A package to
  // be extracted gets -1 and an alert in the same situation.
  EXPECT_EQ(action.AddPackage(gone, Target("gone"), true), 3);
  EXPECT_EQ(action.GetPackageSize(2), SizeOf(kTwo));
  EXPECT_EQ(action.GetPackageSize(3), 0u);
  EXPECT_TRUE(TakeAlerts(action).empty());

  // The estimate is made on the first step, when all packages are registered; until then the size
  // of an unmeasured package reads 0.
  action.Step();
  // floor(1001 * 1.5): the measured package has no packed size and counts
  // for nothing in the ratio.
  EXPECT_EQ(action.GetPackageSize(3), 1501u);
  RunToEnd(action);
  // Check-only packages give neither a completion alert nor statistics calls, yet the progress
  // still reaches 1.0.
  EXPECT_EQ(TakeAlerts(action), (std::vector<std::string>{"complete 1 normal.zmpkg"}));
  EXPECT_EQ(statistics_.Calls(), (std::vector<std::string>{"part started", "begin normal.zmpkg", "end normal.zmpkg",
                                                      "part succeeded"}));
  EXPECT_EQ(action.GetProgress(), 1.0);
  // Measured, not extracted.
  EXPECT_FALSE(std::filesystem::exists(TargetPath("measured")));
  EXPECT_FALSE(std::filesystem::exists(TargetPath("gone")));
}

TEST_F(ActionUnpackTest, FilesAlreadyInPlaceCountFromTheRegistration) {
  const ArchivePtr one = MakeArchive("one", kOne);
  {
    // The block destroys the first action before the file is altered, so the second one starts
    // from the disk alone.
    ActionUnpack first(L"client");
    ASSERT_EQ(first.AddPackage(one, Target("one"), false), 1);
    RunToEnd(first);
  }
  // One file lost a byte since; the rest is in place.
  const std::filesystem::path changed = TargetPath("one") / "data/a.txt";
  // Drops the first byte, which leaves 19999 of 20000.
  zm::testing::WriteFileBytes(changed, ReadFileBytes(changed).substr(1));

  ActionUnpack again(L"client");
  ASSERT_EQ(again.AddPackage(one, Target("one"), false), 1);
  const double total = static_cast<double>(SizeOf(kOne));
  // The altered file counts as missing altogether, not just by its lost byte: (75000 - 20000) /
  // 75000 = 0.7333. The cast rounds the expected value to float precision; the unrounded double
  // would not compare equal to a float progress.
  EXPECT_DOUBLE_EQ(again.GetProgress(), static_cast<float>((total - 20000) / total));
  RunToEnd(again);
  EXPECT_EQ(TakeAlerts(again), (std::vector<std::string>{"complete 1 one.zmpkg"}));
  ExpectUnpacked("one");
}

TEST_F(ActionUnpackTest, AnExtractionFailureNamesItsItem) {
  const std::string damaged = RandomBytes(40000, 7);
  ArchiveOptions stored;
  // Level 0 stores the items uncompressed, so the bytes of the item to damage appear in the
  // archive as they are.
  stored.level = "0";
  const ArchivePtr broken = MakeArchive("broken", {{"a_good.bin", RandomBytes(30000, 6)}, {"b_damaged.bin", damaged}},
                                        stored);
  ASSERT_TRUE(zm::testing::DamageStoredItem(game_ / "Updates" / "broken.zmpkg", damaged));
  const ArchivePtr three = MakeArchive("three", kThree);

  ActionUnpack action(L"client");
  ASSERT_EQ(action.AddPackage(broken, Target("broken"), false), 1);
  ASSERT_EQ(action.AddPackage(three, Target("three"), false), 2);
  RunToEnd(action);

  const std::vector<zm::AlertPtr> alerts = PopAlerts(action);
  // One alert in all: the damaged item ends the part, and the package after it is not started.
  ASSERT_EQ(alerts.size(), 1u);
  const auto* failure = dynamic_cast<const unpack_file_extract_error*>(alerts[0].get());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(IdOf(*failure), 1);
  EXPECT_EQ(failure->GetErrorKind(), zm::archive::EXTRACT_KIND_ITEM);
  EXPECT_EQ(failure->GetPackageName(), L"broken.zmpkg");
  EXPECT_EQ(failure->GetFile(), L"b_damaged.bin");
  EXPECT_EQ(failure->GetTargetFolder(), Target("broken"));
  EXPECT_EQ(String(failure->What()),
            L"extract file error: " + zm::utils::GetSystemErrorText(zm::win32::E_FAIL));
  // A package that fails during extraction gets "interrupted" where its "end" call would be.
  EXPECT_EQ(statistics_.Calls(),
            (std::vector<std::string>{"part started", "begin broken.zmpkg", "interrupted", "part failed"}));
  // IsFailed stays false although the part failed; the failure is told by the alert and by "part
  // failed".
  EXPECT_FALSE(action.IsFailed());
  EXPECT_FALSE(std::filesystem::exists(TargetPath("broken") / "b_damaged.bin"));
  EXPECT_FALSE(std::filesystem::exists(TargetPath("three")));
}

// A package that cannot even start ends the part as failed, with no
// extraction to say so.
TEST_F(ActionUnpackTest, APackageThatCannotStartEndsThePartAsFailed) {
  struct Case {
    const char* name;
    // Spoils the second package after its registration.
    std::function<void(const std::filesystem::path& volume, const std::filesystem::path& target)> spoil;
    std::string alert;
    const wchar_t* log;
  };
  const Case cases[] = {
      {"its folder cannot be made",
       [](const std::filesystem::path&, const std::filesystem::path& target) {
         // A regular file at the target's path keeps a folder of that name from being created.
         zm::testing::WriteFileBytes(target, "a file in the way");
       },
       "open error 2 kind 2 two.zmpkg", L"ERROR:\tinstall: can't create dir=\""},
      {"its archive is cut short",
       [](const std::filesystem::path& volume, const std::filesystem::path&) {
         // A 7z archive keeps its header at the end and states its place and size at the start, so
         // one missing byte is enough to make the opening fail.
         std::filesystem::resize_file(volume, std::filesystem::file_size(volume) - 1);
       },
       "open error 2 kind 1 two.zmpkg", L"ERROR:\tpatch extraction. failed 7z archive opening: "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(game_);
    Start(game_);
    const ArchivePtr one = MakeArchive("one", kOne);
    const ArchivePtr two = MakeArchive("two", kTwo);
    const ArchivePtr three = MakeArchive("three", kThree);
    // Takes over from statistics_, so that the calls of each case are compared on their own.
    RecordingUnpackStatistics statistics;
    ActionUnpack action(L"client");
    ASSERT_EQ(action.AddPackage(one, Target("one"), false), 1);
    ASSERT_EQ(action.AddPackage(two, Target("two"), false), 2);
    ASSERT_EQ(action.AddPackage(three, Target("three"), false), 3);
    // Registration opens the archive to measure it. Spoiled any earlier, the cut archive would
    // already be turned down there and the run would not be what is tested.
    test.spoil(game_ / "Updates" / "two.zmpkg", TargetPath("two"));
    // Cleared so that the expected line can come only from the run itself.
    log_.Clear();

    RunToEnd(action);
    EXPECT_EQ(TakeAlerts(action), (std::vector<std::string>{"complete 1 one.zmpkg", test.alert}));
    EXPECT_TRUE(log_.Has(test.log));
    // Extraction of the second package did not begin, so there is a "begin" but no "interrupted",
    // unlike with a damaged item.
    EXPECT_EQ(statistics.Calls(), (std::vector<std::string>{"part started", "begin one.zmpkg", "end one.zmpkg",
                                                       "begin two.zmpkg", "part failed"}));
    EXPECT_FALSE(std::filesystem::exists(TargetPath("three")));
  }
}

TEST_F(ActionUnpackTest, APackageThatCannotBeOpenedAtRegistrationIsTriedAgain) {
  const ArchivePtr missing = MissingArchive("missing", 4096);

  ActionUnpack action(L"client");
  // In spite of the -1 the package stays registered under id 1, and the run tries it again. Both
  // attempts raise the same alert.
  EXPECT_EQ(action.AddPackage(missing, Target("missing"), false), -1);
  EXPECT_EQ(TakeAlerts(action), (std::vector<std::string>{"open error 1 kind 2 missing.zmpkg"}));
  RunToEnd(action);
  EXPECT_EQ(TakeAlerts(action), (std::vector<std::string>{"open error 1 kind 2 missing.zmpkg"}));
  EXPECT_EQ(statistics_.Calls(), (std::vector<std::string>{"part started", "begin missing.zmpkg", "part failed"}));
  // Nothing measured it: it is estimated as it was downloaded.
  EXPECT_EQ(action.GetPackageSize(1), 4096u);
}

TEST_F(ActionUnpackTest, DestroyedWhileExtractingItStopsAndLeavesOnlyWholeFiles) {
  Files large;
  // 12 files of 400000 bytes, 4.8 million in all, are meant to outlast the first step. The check
  // of IsDone below fails the test if they do not.
  for (int i = 0; i < 12; ++i) large["f" + std::to_string(i) + ".bin"] = RandomBytes(400000, 10 + i);
  const ArchivePtr big = MakeArchive("big", large);
  {
    ActionUnpack action(L"client");
    ASSERT_EQ(action.AddPackage(big, Target("big"), false), 1);
    action.Step();
    ASSERT_FALSE(action.IsDone());
  }
  // Read after the action's destructor has returned. Being destroyed is not an outcome, so neither
  // result of the part may have been reported.
  const std::vector<std::string> calls = statistics_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "part failed"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "part succeeded"), 0);
  ExpectNothingPartial("big");
  EXPECT_TRUE(TempIsEmpty());
}

// A full disk during the second of three packages: the staging area is a
// small tmpfs, either whole (the temporary files fill it) or only the
// second package's folder (the move of a finished file across file systems
// fills it).
TEST_F(ActionUnpackTest, AFullDiskEndsThePartWithNothingHalfInPlace) {
  Files large;
  // Six files of 300000 bytes make 1800000, more than the 1048576 of a 1m tmpfs, while the 75000
  // of the first package fit. So the disk fills up within the second package in both cases.
  for (int i = 0; i < 6; ++i) large["big/f" + std::to_string(i) + ".bin"] = RandomBytes(300000, 20 + i);
  struct Case {
    const char* name;
    std::string mountOn;
  };
  const Case cases[] = {{"staging area", "UpdatesData"}, {"second target only", "UpdatesData/two.unpack"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(game_);
    Start(game_);
    const ArchivePtr one = MakeArchive("one", kOne);
    const ArchivePtr two = MakeArchive("two", large);
    const ArchivePtr three = MakeArchive("three", kThree);
    // Mounted after the archives are made, which lie in Updates and are not covered. It is
    // declared before the action, so it is unmounted after the action is gone and before the next
    // case deletes the game folder.
    ScopedTmpfs disk(game_ / test.mountOn, "1m");
    // Skipping leaves the whole test, so the remaining case is not tried either.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (" << disk.error() << "): not run";
    // A mount on UpdatesData hides the temp folder made by Start, so it is created again on the
    // tmpfs. In the other case it still exists and nothing happens.
    std::filesystem::create_directories(game_ / "UpdatesData" / "temp");

    RecordingUnpackStatistics statistics;
    ActionUnpack action(L"client");
    ASSERT_EQ(action.AddPackage(one, Target("one"), false), 1);
    ASSERT_EQ(action.AddPackage(two, Target("two"), false), 2);
    ASSERT_EQ(action.AddPackage(three, Target("three"), false), 3);
    RunToEnd(action);

    const std::vector<zm::AlertPtr> alerts = PopAlerts(action);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(Describe(*alerts[0]), "complete 1 one.zmpkg");
    const auto* full = dynamic_cast<const file_disk_full_error*>(alerts[1].get());
    ASSERT_NE(full, nullptr) << Describe(*alerts[1]);
    // Accepts the plain Win32 code as well as the same error wrapped in an HRESULT.
    EXPECT_TRUE(full->GetErrorCode() == zm::win32::ERROR_DISK_FULL ||
                full->GetErrorCode() == static_cast<std::uint32_t>(zm::win32::HResultFromWin32(zm::win32::ERROR_DISK_FULL)))
        << full->GetErrorCode();
    EXPECT_EQ(statistics.Calls(), (std::vector<std::string>{"part started", "begin one.zmpkg", "end one.zmpkg",
                                                       "begin two.zmpkg", "interrupted", "part failed"}));
    ExpectUnpacked("one");
    // In the second case a finished file is copied from one file system to another, so the full
    // disk can strike in the middle of it. The cut copy must not stay in the target.
    ExpectNothingPartial("two");
    EXPECT_FALSE(std::filesystem::exists(TargetPath("three")));
    EXPECT_TRUE(TempIsEmpty());
    // The third package waits, as registered.
    EXPECT_EQ(action.GetPackageSize(3), SizeOf(kThree));
  }
}

// The action's reports reach the real statistics collector: a part's
// unpacking starts and finishes, and a second run over files already in
// place is marked interrupted.
class ActionUnpackStatisticsTest : public stats::testing::StatsTest, public UnpackTestBase {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    // folder_ comes from StatsTest here, not from this class. TearDown undoes the two parts in the
    // reverse order.
    Start(folder_.path() / "game");
    UseUpdatingClient();
  }
  void TearDown() override {
    Finish();
    StatsTest::TearDown();
  }

  std::vector<std::string> Finished() {
    std::vector<std::string> finished;
    for (const std::string& text : sent_.Texts()) {
      // rfind with position 0 tests for a prefix: it looks at the start of the text and nowhere
      // else.
      if (text.rfind(LauncherHead("game_part_unpack_finished"), 0) == 0) finished.push_back(text);
    }
    return finished;
  }
};

TEST_F(ActionUnpackStatisticsTest, EventsOfAPartsUnpacking) {
  const ArchivePtr one = MakeArchive("one", kOne);
  const ArchivePtr two = MakeArchive("two", kTwo);
  // Both runs use the same archives and targets, so the second finds each file as the first left
  // it.
  for (int run = 0; run < 2; ++run) {
    sent_.Clear();
    ActionUnpack action(L"client");
    ASSERT_EQ(action.AddPackage(one, Target("one"), false), 1);
    ASSERT_EQ(action.AddPackage(two, Target("two"), false), 2);
    RunToEnd(action);
    const auto texts = sent_.Texts();
    // One event for the part, although it has two packages.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                              return text.rfind(LauncherHead("game_part_unpack_started"), 0) == 0;
                            }),
              1);
    const auto finished = Finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_NE(finished[0].find(run == 0 ? "&interrupted=0" : "&interrupted=1"), std::string::npos) << finished[0];
  }
}

}  // namespace
