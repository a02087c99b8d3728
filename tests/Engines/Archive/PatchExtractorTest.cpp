#include "Engines/Archive/PatchExtractor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ArchiveTestFixture.h"
#include "Base/Files/StageInterruption.h"

namespace zm::archive {
namespace {

using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::ReadTree;
using testing::TextBytes;
using testing::WriteFileBytes;

// Counts what the extractor tells the statistics of interrupted unpacking.
class CountingListener final : public utils::StageInterruptionListener {
 public:
  CountingListener() { utils::SetStageInterruptionListener(this); }
  ~CountingListener() override { utils::SetStageInterruptionListener(nullptr); }
  void MarkInterrupted() override { ++count; }
  std::atomic<int> count{0};
};

// Waits on another thread's progress without a time limit.
void WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

// Open until the test lets it go.
class Latch {
 public:
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return released_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
};

class PatchExtractorTest : public ArchiveTest {
 protected:
  // Eight files in three folders, non-solid unless asked, in volumes.
  std::vector<std::filesystem::path> PlainArchive(bool solid = false) {
    for (int i = 0; i < 8; ++i) {
      builder_.AddFile("data/sub" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".bin",
                       RandomBytes(10000 + 3000 * i, i));
    }
    builder_.AddFile("readme.txt", TextBytes(7000, 1));
    builder_.AddFolder("empty/folder");
    testing::ArchiveOptions options;
    options.solid = solid;
    options.level = "1";
    options.volumeSize = "40k";
    return builder_.Build(solid ? "solid" : "plain", options);
  }

  // As the unpack action gives it: ending with a separator.
  String Destination() const { return String((game_ / "UpdatesData" / "unpack").c_str()) + L"/"; }
  std::filesystem::path DestinationPath() const { return game_ / "UpdatesData" / "unpack"; }

  std::uint64_t SizeOfFiles() const {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(builder_.source())) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  }

  void ExpectSameTree() { EXPECT_EQ(ReadTree(DestinationPath()), ReadTree(builder_.source())); }
};

void ExpectResult(const ExtractResult& result, HRESULT code, std::int32_t kind) {
  EXPECT_EQ(result.code, code);
  EXPECT_EQ(result.kind, kind);
}

TEST_F(PatchExtractorTest, OpensExtractsAndStopsThroughItsStates) {
  const auto volumes = PlainArchive();
  ASSERT_GE(volumes.size(), 2u);
  PatchExtractor extractor;
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  EXPECT_EQ(extractor.GetTotalBytes(), 0u);

  ExpectResult(extractor.Open(Names(volumes), Destination(), false), win32::S_OK, EXTRACT_KIND_NONE);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_OPENED);
  EXPECT_EQ(extractor.GetTotalBytes(), SizeOfFiles());
  EXPECT_EQ(extractor.GetExtractedBytes(), 0u);

  // A second open keeps the archive that is open.
  ExpectResult(extractor.Open(Names(volumes), Destination(), false), win32::E_ABORT, EXTRACT_KIND_CALL);
  EXPECT_TRUE(log_.Has(L"WARNING:\tInternal extraction error: Insufficient state for extractor opening"));
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_OPENED);

  ExpectResult(extractor.Extract(), win32::S_OK, EXTRACT_KIND_NONE);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_EXTRACTED);
  EXPECT_EQ(extractor.GetExtractedBytes(), extractor.GetTotalBytes());
  ExpectSameTree();
  EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));

  // Nothing runs: Stop resets at once.
  ExpectResult(extractor.Stop(), win32::S_OK, EXTRACT_KIND_NONE);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  EXPECT_EQ(extractor.GetTotalBytes(), 0u);
  ExpectResult(extractor.Stop(), win32::S_OK, EXTRACT_KIND_NONE);
  EXPECT_FALSE(log_.Has(L"ERROR:"));
}

TEST_F(PatchExtractorTest, CallsThatDoNotFitAreRefused) {
  const auto volumes = PlainArchive();
  PatchExtractor extractor;

  // Arguments: the state is not touched.
  ExpectResult(extractor.Open({}, Destination(), false), win32::E_ABORT, EXTRACT_KIND_CALL);
  ExpectResult(extractor.Open(Names(volumes), L"", false), win32::E_ABORT, EXTRACT_KIND_CALL);
  EXPECT_EQ(log_.Count(L"WARNING:\tInternal extraction error: Invalid input parameters for extractor opening"), 2);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);

  // Extract when idle: refused without a word.
  log_.Clear();
  ExpectResult(extractor.Extract(), win32::E_ABORT, EXTRACT_KIND_CALL);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);

  // Extract once extracted: refused with a warning, and idle afterwards.
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
  ASSERT_EQ(extractor.Extract().code, win32::S_OK);
  log_.Clear();
  ExpectResult(extractor.Extract(), win32::E_ABORT, EXTRACT_KIND_CALL);
  EXPECT_TRUE(log_.Has(L"WARNING:\tInternal extraction error: Insufficient state for performing extract"));
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);

  // Failures of the opening carry the handle's error class.
  struct Case {
    const char* name;
    std::function<std::vector<String>()> volumes;
    std::int32_t kind;
  };
  const Case cases[] = {
      {"missing volume",
       [&] {
         auto names = Names(volumes);
         names.back() += L".gone";
         return names;
       },
       OPEN_ERROR_OTHER},
      {"short volume",
       [&] {
         const std::filesystem::path copy = folder_.path() / "short.zmpkg.1";
         const std::string bytes = ReadFileBytes(volumes[0]);
         WriteFileBytes(copy, bytes.substr(0, bytes.size() - 1));
         auto names = Names(volumes);
         names[0] = String(copy.c_str());
         return names;
       },
       OPEN_ERROR_ARCHIVE},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ExtractResult result = extractor.Open(test.volumes(), Destination(), false);
    EXPECT_NE(result.code, win32::S_OK);
    EXPECT_EQ(result.kind, test.kind);
    // A failed open leaves the extractor ready for the next one.
    EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  }
  ExpectResult(extractor.Open(Names(volumes), Destination(), false), win32::S_OK, EXTRACT_KIND_NONE);
}

TEST_F(PatchExtractorTest, FilesOfTheRightSizeAreInPlace) {
  for (const bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "non-solid");
    std::filesystem::remove_all(builder_.source());
    std::filesystem::remove_all(DestinationPath());
    const auto volumes = PlainArchive(solid);
    const std::string file0 = ReadFileBytes(builder_.source() / "data/sub0/file0.bin");
    const std::string file1 = ReadFileBytes(builder_.source() / "data/sub1/file1.bin");

    // In place: file0 by its size (its bytes differ), the folders. Not in
    // place: file1 (one byte short), file2 (a folder in its way), file3 (a
    // link to a file of its size), the rest (missing).
    const std::string sameSize(file0.size(), 'x');
    WriteFileBytes(DestinationPath() / "data/sub0/file0.bin", sameSize);
    WriteFileBytes(DestinationPath() / "data/sub1/file1.bin", file1.substr(1));
    std::filesystem::create_directories(DestinationPath() / "data/sub2/file2.bin");
    std::filesystem::create_directories(DestinationPath() / "empty/folder");
    const std::filesystem::path linked = folder_.path() / "linked.bin";
    const std::string linkedBytes(ReadFileBytes(builder_.source() / "data/sub0/file3.bin").size(), 'l');
    WriteFileBytes(linked, linkedBytes);
    std::filesystem::create_symlink(linked, DestinationPath() / "data/sub0/file3.bin");

    CountingListener interruptions;
    PatchExtractor extractor;
    ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
    EXPECT_EQ(extractor.GetTotalBytes(), SizeOfFiles());
    // A solid archive is decoded whole: nothing counts ahead.
    EXPECT_EQ(extractor.GetExtractedBytes(), solid ? 0u : file0.size());
    // file0 and the folders data, data/sub0, empty, empty/folder.
    EXPECT_GE(interruptions.count.load(), 5);

    ASSERT_EQ(extractor.Extract().code, win32::S_OK);
    // What was in place stays as it was; everything else is the archive's.
    EXPECT_EQ(ReadFileBytes(DestinationPath() / "data/sub0/file0.bin"), sameSize);
    WriteFileBytes(DestinationPath() / "data/sub0/file0.bin", file0);
    ExpectSameTree();
    EXPECT_EQ(ReadFileBytes(linked), linkedBytes);
    EXPECT_EQ(extractor.GetExtractedBytes(), extractor.GetTotalBytes());
  }
}

TEST_F(PatchExtractorTest, CheckOnlyMeasuresWithoutLookingAtTheDisk) {
  const auto volumes = PlainArchive();
  CountingListener interruptions;
  PatchExtractor extractor;
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), true).code, win32::S_OK);
  EXPECT_EQ(extractor.GetTotalBytes(), SizeOfFiles());
  EXPECT_EQ(extractor.GetExtractedBytes(), SizeOfFiles());
  EXPECT_EQ(interruptions.count.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(DestinationPath()));
}

TEST_F(PatchExtractorTest, OnlyAVerifiedExtractionPutsAnItemInPlace) {
  // One worker takes the good item first.
  const auto volumes = ArchiveWithADamagedItem("a_good.bin", "b_damaged.bin");

  PatchExtractorSeams seams;
  seams.extraction.threadCount = 1;
  PatchExtractor extractor(seams);
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
  const ExtractResult result = extractor.Extract();
  ExpectResult(result, win32::E_FAIL, EXTRACT_KIND_ITEM);
  EXPECT_EQ(result.text, L"b_damaged.bin");
  EXPECT_TRUE(log_.Has(L"ERROR:\tpatch extraction. failed archive extraction. (0x80004005) "));
  EXPECT_TRUE(log_.Has(L" occurred during extraction \"b_damaged.bin\" from \"" + String(volumes[0].c_str()) +
                       L"; \" to \"" + Destination() + L"\""));
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  ASSERT_TRUE(std::filesystem::exists(DestinationPath() / "a_good.bin"));
  EXPECT_FALSE(std::filesystem::exists(DestinationPath() / "b_damaged.bin"));

  // The next attempt writes the damaged item again, and only it.
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
  EXPECT_EQ(extractor.GetExtractedBytes(), 30000u);
  EXPECT_EQ(extractor.GetTotalBytes(), 70000u);
}

TEST_F(PatchExtractorTest, ItemsThatMayNotBeWrittenAreNeverInPlace) {
  // Stored as "../outside.bin": lexically at the destination's side.
  builder_.AddFile("inside.bin", RandomBytes(500, 1));
  WriteFileBytes(builder_.source().parent_path() / "outside.bin", RandomBytes(700, 2));
  testing::ArchiveOptions options;
  options.literalNames = {"inside.bin", "../outside.bin"};
  const auto volumes = builder_.Build("names", options);
  WriteFileBytes(DestinationPath().parent_path() / "outside.bin", RandomBytes(700, 3));

  PatchExtractor extractor;
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
  EXPECT_EQ(extractor.GetExtractedBytes(), 0u);
  const ExtractResult result = extractor.Extract();
  EXPECT_EQ(result.kind, EXTRACT_KIND_ITEM);
  EXPECT_EQ(result.text, L"../outside.bin");
  EXPECT_EQ(ReadFileBytes(DestinationPath().parent_path() / "outside.bin"), RandomBytes(700, 3));
}

TEST_F(PatchExtractorTest, AFolderThatCannotBeMadeEndsTheExtraction) {
  const auto volumes = PlainArchive();
  WriteFileBytes(DestinationPath() / "data", "a file where a folder goes");
  PatchExtractor extractor;
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
  ExpectResult(extractor.Extract(), win32::HResultFromWin32(win32::ERROR_ALREADY_EXISTS), EXTRACT_KIND_ITEM);
  EXPECT_TRUE(log_.Has(L"ERROR:\tpatch extraction. Error occured while creation patch folder structure: "));
  EXPECT_TRUE(log_.Has(L", error code: 183"));
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  EXPECT_FALSE(std::filesystem::exists(DestinationPath() / "readme.txt"));
}

TEST_F(PatchExtractorTest, StopDuringOpenWaitsForTheOpening) {
  const auto volumes = PlainArchive();
  PatchExtractor* self = nullptr;
  std::atomic<bool> hold{true};
  PatchExtractorSeams seams;
  // The first opening goes on once the Stop is under way.
  seams.archiveOpened = [&] {
    if (hold.exchange(false)) WaitUntil([&] { return self->GetState() == EXTRACTOR_STOPPING; });
  };
  PatchExtractor extractor(seams);
  self = &extractor;

  ExtractResult opened;
  std::thread opening([&] { opened = extractor.Open(Names(volumes), Destination(), false); });
  WaitUntil([&] { return extractor.GetState() == EXTRACTOR_OPENING; });
  const ExtractResult stopped = extractor.Stop();
  opening.join();

  ExpectResult(stopped, win32::S_OK, EXTRACT_KIND_NONE);
  ExpectResult(opened, win32::E_ABORT, EXTRACT_KIND_NONE);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  EXPECT_EQ(extractor.GetTotalBytes(), 0u);
  // Ready for the next archive.
  EXPECT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);
}

// A second handle that holds its chunk until the run is cancelled, then
// lets the library run it: the cancel reaches a real extraction.
class HoldingHandle : public Handle {
 public:
  HoldingHandle(std::atomic<bool>& holding, std::atomic<bool>& release) : holding_(holding), release_(release) {}
  HRESULT Extract(const std::vector<std::uint32_t>& indices,
                  const std::weak_ptr<ArchiveProcessingInfo>& weak) override {
    holding_ = true;
    WaitUntil([&] {
      const auto info = weak.lock();
      return !info || info->IsCancelled();
    });
    // Cancelled, but the run goes on until the test lets it: a second Stop
    // must meet the first one still waiting.
    WaitUntil([&] { return release_.load(); });
    return Handle::Extract(indices, weak);
  }

 private:
  std::atomic<bool>& holding_;
  std::atomic<bool>& release_;
};

TEST_F(PatchExtractorTest, StopDuringExtractCancelsTheRunAndWaitsForIt) {
  const auto volumes = PlainArchive();
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  PatchExtractorSeams seams;
  seams.extraction.threadCount = 2;
  seams.extraction.openAdditionalHandle = [&](const std::vector<String>& names, const String& destination,
                                              const std::shared_ptr<Handle>& first, std::shared_ptr<Handle>& out) {
    auto handle = std::make_shared<HoldingHandle>(holding, release);
    HRESULT result = handle->Open(names, destination, nullptr);
    if (result == win32::S_OK) result = handle->ReadExtractInfo(first);
    out = handle;
    return result;
  };
  PatchExtractor extractor(seams);
  ASSERT_EQ(extractor.Open(Names(volumes), Destination(), false).code, win32::S_OK);

  ExtractResult extracted;
  std::thread extracting([&] { extracted = extractor.Extract(); });
  WaitUntil([&] { return holding.load(); });
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_EXTRACTING);

  ExtractResult stopped;
  std::thread stopping([&] { stopped = extractor.Stop(); });
  WaitUntil([&] { return extractor.GetState() != EXTRACTOR_EXTRACTING; });
  // A second Stop while the first one waits.
  const ExtractResult again = extractor.Stop();
  release = true;
  stopping.join();
  extracting.join();

  ExpectResult(again, win32::E_ABORT, EXTRACT_KIND_CALL);
  EXPECT_TRUE(log_.Has(L"WARNING:\tInternal extraction error: Multiple stopping called"));
  ExpectResult(stopped, win32::S_OK, EXTRACT_KIND_NONE);
  ExpectResult(extracted, win32::E_ABORT, EXTRACT_KIND_NONE);
  EXPECT_EQ(extractor.GetState(), EXTRACTOR_IDLE);
  EXPECT_FALSE(log_.Has(L"ERROR:\tpatch extraction. failed archive extraction."));
  // Whatever was written is whole; nothing is left half-way.
  const auto source = ReadTree(builder_.source());
  for (const auto& [name, content] : ReadTree(DestinationPath())) EXPECT_EQ(content, source.at(name)) << name;
  EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));
}

}  // namespace
}  // namespace zm::archive
