/*
 * Runs ExtractChunked on real archives and checks the result code, the files on disk, the per-item
 * results, the progress and the log. Most tests build an archive, open a first handle with its
 * item list, make an ArchiveProcessingInfo from that list and pass them to Run together with
 * ExtractionSeams. The seams fix the worker count and can replace the way additional handles are
 * opened. That is how subclasses of Handle get in to cancel, fail or delay inside Extract. The
 * handle and the info are shared with the run, so a test reads its outcome from them afterwards.
 */
#include "Engines/Archive/ExtractChunked.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ArchiveTestFixture.h"
#include "Engines/Archive/detail/ArchiveExtractCallback.h"
#include "Engines/Archive/detail/SevenZipLibrary.h"

namespace zm::archive {
namespace {

using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::ReadTree;
using testing::TextBytes;
using testing::WriteFileBytes;

// A handle whose runs can be made to fail the way the library fails when
// it runs out of memory: after extracting the first `keep` items of a
// chunk for real.
class OutOfMemoryHandle : public Handle {
 public:
  // How many of the next runs fail, and how many items each keeps.
  std::atomic<int> failures{0};
  // A plain value, unlike the counter, so set it before the run starts. A value larger than the
  // chunk is allowed.
  std::size_t keep = 0;

  HRESULT Extract(const std::vector<std::uint32_t>& indices,
                  const std::weak_ptr<ArchiveProcessingInfo>& info) override {
    // fetch_sub returns the value before the subtraction. With failures at 1, the first call sees
    // 1 and fails, and the next sees 0 and runs normally.
    if (failures.fetch_sub(1) <= 0) {
      // Puts the counter back to zero, which would otherwise sink by one with each good run.
      failures = 0;
      return Handle::Extract(indices, info);
    }
    // The min keeps the range inside the chunk: with keep 2 and a chunk of one item, that one item
    // is extracted and the call still reports failure.
    const std::vector<std::uint32_t> head(indices.begin(), indices.begin() + std::min(keep, indices.size()));
    const HRESULT result = Handle::Extract(head, info);
    // A genuine error from the head is passed on as it is, so it can't be mistaken for the
    // simulated lack of memory.
    return result == win32::S_OK ? win32::E_OUTOFMEMORY : result;
  }
};

// Opens a handle of ours as the engine opens its additional handles.
HRESULT OpenSharing(const std::shared_ptr<Handle>& handle, const std::vector<String>& names,
                    const String& destination, const std::shared_ptr<Handle>& original, std::shared_ptr<Handle>& out) {
  // The item list is read only from a handle that opened. The out pointer is set even on failure,
  // so callers must go by the returned code.
  HRESULT result = handle->Open(names, destination, nullptr);
  if (result == win32::S_OK) result = handle->ReadExtractInfo(original);
  out = handle;
  return result;
}

// Adds to the fixture the archive most tests here share, a fixed destination, and short forms for
// running and checking an extraction. The builder belongs to the test object, so every test starts
// with an empty set of source files.
class ExtractChunkedTest : public ArchiveTest {
 protected:
  // Mixed files in a non-solid multi-volume archive.
  std::vector<std::filesystem::path> MixedArchive(bool solid = false, const std::string& level = "1") {
    // Sizes and seeds both follow from i: i = 4 gives data/level1/file4.bin with 48000 bytes from
    // seed 4. The solid archive test repeats these formulas for its expected bytes, so change both
    // together. The random files alone come to 702000 bytes, which is what spreads the archive
    // over several volumes.
    for (int i = 0; i < 12; ++i) {
      const std::string name = "data/level" + std::to_string(i % 3) + "/file" + std::to_string(i);
      builder_.AddFile(name + ".bin", RandomBytes(20000 + 7000 * i, i));
      builder_.AddFile(name + ".txt", TextBytes(5000 + 3000 * i, i));
    }
    // Two special items: one whose mode is made executable before the archive is built, so that
    // the mode is recorded, and one with no bytes at all.
    builder_.AddFile("client", RandomBytes(5000, 99));
    builder_.AddFile("empty.dat", "");
    ::chmod((builder_.source() / "client").c_str(), 0755);
    testing::ArchiveOptions options;
    options.solid = solid;
    options.level = level;
    // Small enough that the data above needs at least the three volumes that the four-worker test
    // insists on.
    options.volumeSize = "150k";
    return builder_.Build("patch", options);
  }

  std::filesystem::path Destination() const { return game_ / "UpdatesData" / "unpack"; }

  HRESULT Run(const std::vector<std::filesystem::path>& volumes, const std::shared_ptr<Handle>& first,
              const std::shared_ptr<ArchiveProcessingInfo>& info, const ExtractionSeams& seams) {
    return ExtractChunked(Names(volumes), String(Destination().c_str()), info, first, seams);
  }

  // Leaves openAdditionalHandle as ExtractionSeams sets it; tests that need their own handles
  // assign it afterwards.
  static ExtractionSeams Workers(std::int32_t count) {
    ExtractionSeams seams;
    seams.threadCount = count;
    return seams;
  }

  // Comparing whole trees catches missing files, extra files and wrong content alike. The
  // temporary folder must still exist and be empty, so each temporary file has to be either moved
  // to its place or removed.
  void ExpectSameTree() {
    EXPECT_EQ(ReadTree(Destination()), ReadTree(builder_.source()));
    EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));
  }

  // Every path must be in the archive, because the pointer from Find is used without a check.
  // Unlike AllFiles this sets no total, so progress can't be compared with it.
  std::shared_ptr<ArchiveProcessingInfo> Subset(const Handle& handle, const std::vector<std::wstring>& paths,
                                                bool solid) {
    std::vector<std::uint32_t> selected;
    for (const std::wstring& path : paths) selected.push_back(Find(handle, path)->index);
    // The 7-Zip extract interface expects item indices in ascending order, while callers may list
    // the paths in any order.
    std::sort(selected.begin(), selected.end());
    return std::make_shared<ArchiveProcessingInfo>(selected, solid);
  }
};

TEST_F(ExtractChunkedTest, FourWorkersWriteTheArchivedTreeByteForByte) {
  const auto volumes = MixedArchive();
  // With a single volume the multivolume log lines below would not be put to the test.
  ASSERT_GE(volumes.size(), 3u);
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  ASSERT_EQ(Run(volumes, first, info, Workers(4)), win32::S_OK);

  ExpectSameTree();
  EXPECT_TRUE(log_.Has(L"\textracting patch file. name=\"multivolume archive, path: "));
  EXPECT_TRUE(log_.Has(L"volumes: patch.zmpkg.1; patch.zmpkg.2; "));
  EXPECT_TRUE(log_.Has(L"\", threading=4 "));
  // Equal only when the bytes of each item are counted once, whichever worker extracted it.
  EXPECT_EQ(info->GetExtracted(), info->GetTotal());
  std::deque<EXTRACT_ITEM_INFO> results;
  info->CopyResults(results);
  EXPECT_EQ(results.size(), info->GetSelectedItems().size());
  for (const EXTRACT_ITEM_INFO& item : results) EXPECT_EQ(item.status, ITEM_STATUS_OK) << item.path.ToUtf8();

  // Times and modes come from the archive.
  struct stat source {};
  struct stat written {};
  ASSERT_EQ(::stat((builder_.source() / "client").c_str(), &source), 0);
  ASSERT_EQ(::stat((Destination() / "client").c_str(), &written), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(written.st_mode & 0777, 0755u);
  EXPECT_EQ(written.st_mtim.tv_sec, source.st_mtim.tv_sec);
  // 7z archives keep times in steps of 100 nanoseconds, so both sides are cut to that: 123456789
  // ns compares as 1234567.
  EXPECT_EQ(written.st_mtim.tv_nsec / 100, source.st_mtim.tv_nsec / 100);
  // The first handle goes back to the caller open.
  EXPECT_TRUE(first->IsOpen());
}

// Items of a solid block are packed as one stream, so reaching one means decoding those before it.
// Four workers are asked for, and the log must show that one was used.
TEST_F(ExtractChunkedTest, ASolidArchiveIsOneRunOfOneWorker) {
  const auto volumes = MixedArchive(true);
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first, true);
  ASSERT_EQ(Run(volumes, first, info, Workers(4)), win32::S_OK);
  ExpectSameTree();
  EXPECT_TRUE(log_.Has(L"\", threading=1 "));
  EXPECT_EQ(info->GetExtracted(), info->GetTotal());

  // Items that are not selected are skipped on the way, also in a solid block.
  std::filesystem::remove_all(Destination());
  // The same open handle serves a second run with a new info. The destination was emptied first,
  // so whatever is there afterwards comes from this run.
  info = Subset(*first, {L"data/level1/file4.bin", L"data/level2/file11.txt"}, true);
  ASSERT_EQ(Run(volumes, first, info, Workers(4)), win32::S_OK);
  EXPECT_EQ(ReadFileBytes(Destination() / "data/level1/file4.bin"), RandomBytes(20000 + 7000 * 4, 4));
  EXPECT_EQ(ReadFileBytes(Destination() / "data/level2/file11.txt"), TextBytes(5000 + 3000 * 11, 11));
  EXPECT_FALSE(std::filesystem::exists(Destination() / "client"));
  // Even the folder must be absent: skipped items leave no empty parents behind.
  EXPECT_FALSE(std::filesystem::exists(Destination() / "data/level0"));
}

// An empty selection is a success, solid or not, and the destination folder isn't even created.
TEST_F(ExtractChunkedTest, NothingSelectedEndsAtOnce) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  for (const bool solid : {false, true}) {
    auto info = std::make_shared<ArchiveProcessingInfo>(std::vector<std::uint32_t>(), solid);
    EXPECT_EQ(Run(volumes, first, info, Workers(3)), win32::S_OK);
    EXPECT_FALSE(std::filesystem::exists(Destination()));
  }
}

TEST_F(ExtractChunkedTest, InvalidArgumentsStartNothing) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  // One bad argument at a time: no volumes, an empty destination, no first handle, and an info
  // that is already gone. Each must fail and log its own warning, which makes the count of four.
  EXPECT_EQ(ExtractChunked({}, String(Destination().c_str()), info, first), win32::E_FAIL);
  EXPECT_EQ(ExtractChunked(Names(volumes), L"", info, first), win32::E_FAIL);
  EXPECT_EQ(ExtractChunked(Names(volumes), String(Destination().c_str()), info, nullptr), win32::E_FAIL);
  EXPECT_EQ(ExtractChunked(Names(volumes), String(Destination().c_str()), std::weak_ptr<ArchiveProcessingInfo>(), first),
            win32::E_FAIL);
  EXPECT_EQ(log_.Count(L"WARNING:\tInternal extraction error: Decompression requested for invalid params"), 4);

  // A cancel before the start is told apart from bad arguments: the code is E_ABORT, and again
  // nothing is created on disk.
  info->Cancel();
  EXPECT_EQ(Run(volumes, first, info, Workers(2)), win32::E_ABORT);
  EXPECT_FALSE(std::filesystem::exists(Destination()));
}

TEST_F(ExtractChunkedTest, ACancelDuringTheRunEndsItWithAbort) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);

  // The cancel comes while the library extracts: at the first progress of
  // the first chunk.
  class CancellingHandle : public Handle {
   public:
    HRESULT Extract(const std::vector<std::uint32_t>& indices,
                    const std::weak_ptr<ArchiveProcessingInfo>& weak) override {
      // The flag is set before the real extraction begins, so the library meets it on its way
      // through the chunk. The test holds the info, so lock can't return null here.
      weak.lock()->Cancel();
      return Handle::Extract(indices, weak);
    }
  };
  auto cancelling = std::make_shared<CancellingHandle>();
  ASSERT_EQ(cancelling->Open(Names(volumes), String(Destination().c_str()), nullptr), win32::S_OK);
  // The info was built from the item list of the other handle. Its indices fit this one too,
  // because both have the same volumes open.
  ASSERT_EQ(cancelling->ReadExtractInfo(first), win32::S_OK);
  // The cancelling handle is passed as the first one and the only worker, so the chunk is sure to
  // go through its Extract.
  EXPECT_EQ(Run(volumes, cancelling, info, Workers(1)), win32::E_ABORT);
  std::deque<EXTRACT_ITEM_INFO> results;
  // False means there are no results to take after the cancelled run.
  EXPECT_FALSE(info->TakeResults(results));
  EXPECT_FALSE(std::filesystem::exists(Destination() / "client"));
}

TEST_F(ExtractChunkedTest, ADamagedItemIsReportedAndNeverPlaced) {
  // The items are stored uncompressed, so the damage changes content without upsetting a decoder,
  // and only the checksum can reveal it.
  const auto volumes = ArchiveWithADamagedItem("good.bin", "damaged.bin");

  // A copy from an earlier run, of the right size, is not left in place.
  WriteFileBytes(Destination() / "damaged.bin", DamagedBytes());
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  EXPECT_EQ(Run(volumes, first, info, Workers(1)), win32::E_FAIL);

  std::deque<EXTRACT_ITEM_INFO> results;
  info->CopyResults(results);
  const auto failed = std::find_if(results.begin(), results.end(), [](const auto& item) { return item.status != 0; });
  ASSERT_NE(failed, results.end());
  EXPECT_EQ(failed->path, L"damaged.bin");
  EXPECT_EQ(failed->status, ITEM_STATUS_CRC_ERROR);
  // The earlier copy had the right name, size and bytes, so its absence shows that the run removed
  // it and put nothing in its place.
  EXPECT_FALSE(std::filesystem::exists(Destination() / "damaged.bin"));
  EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));
}

TEST_F(ExtractChunkedTest, DamagedCompressedDataIsADataOrChecksumError) {
  builder_.AddFile("text.txt", TextBytes(400000, 3));
  const auto volumes = builder_.Build("packed", {});
  std::string bytes = ReadFileBytes(volumes[0]);
  // Changes 52 bytes, from offset 100 to 1987. The first 32 bytes of a 7z file are its start
  // header and the item list lies at the end, so the archive still opens and only packed data is
  // hit. XOR with a non-zero value is sure to change each byte.
  for (std::size_t i = 100; i < 2000; i += 37) bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
  WriteFileBytes(volumes[0], bytes);

  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  EXPECT_EQ(Run(volumes, first, info, Workers(2)), win32::E_FAIL);
  std::deque<EXTRACT_ITEM_INFO> results;
  ASSERT_TRUE(info->TakeResults(results));
  // Which of the two comes up depends on whether the decoder stumbles over the bytes or produces
  // wrong output that fails the checksum. Both are right.
  EXPECT_TRUE(results.front().status == ITEM_STATUS_DATA_ERROR || results.front().status == ITEM_STATUS_CRC_ERROR)
      << results.front().status;
  EXPECT_FALSE(std::filesystem::exists(Destination() / "text.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));
}

TEST_F(ExtractChunkedTest, WhatLiesInTheWayIsReplaced) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  // Both references point into the item list of the first handle, so that handle has to outlive
  // them.
  const EXTRACT_ITEM_INFO& client = *Find(*first, L"client");
  const EXTRACT_ITEM_INFO& text = *Find(*first, L"data/level0/file3.txt");
  // An old target, a folder where a file goes, a left-over temporary file,
  // and the working folder's file of the same name.
  WriteFileBytes(Destination() / "client", "old");
  std::filesystem::create_directories(Destination() / "data/level0/file3.txt/inner");
  WriteFileBytes(client.tempPath.ToUtf8(), "stale");
  WriteFileBytes(game_ / "client", "live");

  auto info = AllFiles(*first);
  ASSERT_EQ(Run(volumes, first, info, Workers(2)), win32::S_OK);
  ExpectSameTree();
  // The run also clears the file of this name directly in the game folder, not just the one under
  // the destination.
  EXPECT_FALSE(std::filesystem::exists(game_ / "client"));
  EXPECT_EQ(text.path, L"data/level0/file3.txt");
}

TEST_F(ExtractChunkedTest, EntriesOutsideTheDestinationAndLinksAreFailedItems) {
  const std::filesystem::path outside = builder_.source().parent_path() / "outside.txt";
  builder_.AddFile("inside.txt", "inside");
  builder_.AddLink("link", "../outside.txt");
  struct Case {
    const char* entry;
    std::string expectRefused;
  };
  // A path that climbs out, an absolute path and a symbolic link. The word "abs" is only a marker,
  // replaced below by the real path, which isn't known until the test runs.
  const Case cases[] = {
      {"../outside.txt", "../outside.txt"},
      {"abs", outside.string()},
      {"link", "link"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.entry);
    // The file has to exist while the archive is built. It is removed again before the run, so
    // finding it afterwards would mean the extraction wrote it.
    WriteFileBytes(outside, "outside");
    testing::ArchiveOptions options;
    options.storeLinks = true;
    options.literalNames = {"inside.txt", std::string(test.entry) == "abs" ? outside.string() : test.entry};
    // The position in the array gives each case its own archive name, names0 to names2.
    const auto volumes = builder_.Build(std::string("names") + std::to_string(&test - cases), options);
    std::filesystem::remove_all(Destination());
    std::filesystem::remove(outside);
    // Without this the refusal logged for one case would satisfy the check of the next.
    log_.Clear();

    auto first = OpenHandle(volumes, Destination());
    auto info = AllFiles(*first);
    EXPECT_EQ(Run(volumes, first, info, Workers(1)), win32::E_FAIL);
    std::deque<EXTRACT_ITEM_INFO> results;
    info->CopyResults(results);
    const auto refused = std::find_if(results.begin(), results.end(), [](const auto& item) { return item.status; });
    ASSERT_NE(refused, results.end());
    EXPECT_EQ(refused->status, ITEM_STATUS_OTHER);
    EXPECT_EQ(refused->path.ToUtf8(), test.expectRefused);
    EXPECT_TRUE(log_.Has(L"ERROR:\tpatch extraction. refused item \"")) << log_.Lines().size();
    // Nothing outside, no link.
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Destination()) / "link"));
    EXPECT_TRUE(std::filesystem::is_empty(TempFiles()));
  }
}

TEST_F(ExtractChunkedTest, LinksAlreadyOnDiskRedirectNothing) {
  builder_.AddFile("sub/a.txt", "archive a");
  builder_.AddFile("b.txt", "archive b");
  const auto volumes = builder_.Build("plain", {});
  const std::filesystem::path elsewhere = folder_.path() / "elsewhere";
  WriteFileBytes(elsewhere / "b.txt", "keep b");
  std::filesystem::create_directories(Destination());
  // Followed, this link would put sub/a.txt into the other folder, and the next one would
  // overwrite "keep b". The checks at the end look for just these two effects.
  std::filesystem::create_symlink(elsewhere, Destination() / "sub");
  std::filesystem::create_symlink(elsewhere / "b.txt", Destination() / "b.txt");

  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  // The link on the way stops the run with the helper's refusal.
  EXPECT_EQ(Run(volumes, first, info, Workers(1)), static_cast<HRESULT>(win32::ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_TRUE(log_.Has(L"ERROR:\tpatch extraction. can't delete file=\""));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "a.txt"));
  EXPECT_EQ(ReadFileBytes(elsewhere / "b.txt"), "keep b");
}

TEST_F(ExtractChunkedTest, OutOfMemoryRetiresAHandleAndTheRunGoesOn) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);

  std::vector<std::shared_ptr<OutOfMemoryHandle>> extra;
  ExtractionSeams seams = Workers(3);
  // Three workers are the first handle plus two opened here. Keeping each handle in the vector
  // lets the test look at the retired one after the run.
  seams.openAdditionalHandle = [&](const std::vector<String>& names, const String& destination,
                                   const std::shared_ptr<Handle>& original, std::shared_ptr<Handle>& out) {
    auto handle = std::make_shared<OutOfMemoryHandle>();
    // The first additional handle fails once, after two items.
    if (extra.empty()) {
      handle->failures = 1;
      handle->keep = 2;
    }
    extra.push_back(handle);
    return OpenSharing(handle, names, destination, original, out);
  };
  ASSERT_EQ(Run(volumes, first, info, seams), win32::S_OK);
  ExpectSameTree();
  EXPECT_EQ(log_.Count(L"WARNING:\tpatch extraction. "), 1);
  // Three handles less the retired one. The two left take over the items it had not finished.
  EXPECT_TRUE(log_.Has(L" Suppressing thread, active: 2"));
  EXPECT_FALSE(extra[0]->IsOpen());
  // Progress counted once: the part reported before the failure is discounted.
  EXPECT_EQ(info->GetExtracted(), info->GetTotal());
  std::deque<EXTRACT_ITEM_INFO> results;
  info->CopyResults(results);
  // The two items extracted before the failure keep their results and aren't reported a second
  // time.
  EXPECT_EQ(results.size(), info->GetSelectedItems().size());
}

// With one worker no other handle can take over the rest, so the lack of memory becomes the result
// of the run. The run also marks the info as cancelled, and no thread is logged as suppressed.
TEST_F(ExtractChunkedTest, OutOfMemoryOfTheLastHandleEndsTheRun) {
  const auto volumes = MixedArchive();
  auto first = std::make_shared<OutOfMemoryHandle>();
  ASSERT_EQ(first->Open(Names(volumes), String(Destination().c_str()), nullptr), win32::S_OK);
  ASSERT_EQ(first->ReadExtractInfo(), win32::S_OK);
  first->failures = 1;
  first->keep = 1;
  auto info = AllFiles(*first);
  EXPECT_EQ(Run(volumes, first, info, Workers(1)), win32::E_OUTOFMEMORY);
  EXPECT_FALSE(log_.Has(L"Suppressing thread"));
  EXPECT_TRUE(info->IsCancelled());
}

TEST_F(ExtractChunkedTest, AHandleThatCannotBeOpenedLowersTheThreadCount) {
  const auto volumes = MixedArchive();
  auto first = OpenHandle(volumes, Destination());
  auto info = AllFiles(*first);
  int opened = 0;
  ExtractionSeams seams = Workers(5);
  seams.openAdditionalHandle = [&](const std::vector<String>& names, const String& destination,
                                   const std::shared_ptr<Handle>& original, std::shared_ptr<Handle>& out) {
    // The second additional handle fails, and no third is tried although five workers were asked
    // for. That leaves the first handle and one more, hence the two threads in the log.
    if (++opened == 2) return win32::E_FAIL;
    return OpenSharing(std::make_shared<Handle>(), names, destination, original, out);
  };
  ASSERT_EQ(Run(volumes, first, info, seams), win32::S_OK);
  EXPECT_EQ(opened, 2);
  ExpectSameTree();
  EXPECT_TRUE(log_.Has(L"ERROR:\tFailed opening additional archive handle for multivolume archive, path: "));
  EXPECT_TRUE(log_.Has(L", threading 2"));
  EXPECT_TRUE(log_.Has(L"\", threading=2 "));
}

// Runs that end in every order: chunks fail for lack of memory at random
// points while other handles are busy, free, or retired. Every run must
// end, and extract every item exactly once.
TEST_F(ExtractChunkedTest, EveryInterleavingOfRetiredHandlesEnds) {
  // Many tiny items, from 100 to 400 bytes, because this test is about how chunks are handed out
  // and not about unpacking.
  for (int i = 0; i < 40; ++i) builder_.AddFile("f" + std::to_string(i), RandomBytes(100 + (i % 7) * 50, i));
  const auto volumes = builder_.Build("many", {});

  // Reports items as done without decompressing or writing anything, which keeps 150 rounds fast.
  // The budget is shared by all handles of a round, while each handle has its own random generator
  // and so needs no lock for it.
  class RandomHandle : public Handle {
   public:
    RandomHandle(std::atomic<int>& budget, std::uint32_t seed) : budget_(budget), random_(seed) {}
    HRESULT Extract(const std::vector<std::uint32_t>& indices,
                    const std::weak_ptr<ArchiveProcessingInfo>& weak) override {
      const auto info = weak.lock();
      std::uniform_int_distribution<int> pause(0, 3);
      // The budget is touched only when the one-in-three draw asks for a failure. With a budget of
      // 3, three such draws fail; the fourth sees 0 and the chunk succeeds.
      const bool fail = random_() % 3 == 0 && budget_.fetch_sub(1) > 0;
      // The + 1 lets a failing run keep any number from none to the whole chunk, so a failure
      // after the last item is covered too.
      const std::size_t keep = fail ? random_() % (indices.size() + 1) : indices.size();
      for (std::size_t i = 0; i < keep; ++i) {
        for (int spin = pause(random_); spin > 0; --spin) std::this_thread::yield();
        // Works on a copy, so the status doesn't end up in the item list of the handle.
        EXTRACT_ITEM_INFO item = (*GetItems())[indices[i]];
        item.status = ITEM_STATUS_OK;
        info->PushResult(item);
      }
      return fail ? win32::E_OUTOFMEMORY : win32::S_OK;
    }

   private:
    std::atomic<int>& budget_;
    std::minstd_rand random_;
  };

  auto plain = OpenHandle(volumes, Destination());
  for (int round = 0; round < 150; ++round) {
    // Runs through 2 to 6 workers, each count in 30 of the rounds.
    const std::int32_t workers = 2 + round % 5;
    // At most workers-1 failures, so a handle is always left to finish.
    std::atomic<int> budget{workers - 1};
    auto first = std::make_shared<RandomHandle>(budget, round * 7919u);
    ASSERT_EQ(first->Open(Names(volumes), String(Destination().c_str()), nullptr), win32::S_OK);
    ASSERT_EQ(first->ReadExtractInfo(plain), win32::S_OK);
    std::uint32_t seed = static_cast<std::uint32_t>(round);
    ExtractionSeams seams = Workers(workers);
    seams.openAdditionalHandle = [&](const std::vector<String>& names, const String& destination,
                                     const std::shared_ptr<Handle>& original, std::shared_ptr<Handle>& out) {
      // Raising the seed for each handle gives them different sequences. Seeds repeat from run to
      // run, but the order of the threads doesn't.
      return OpenSharing(std::make_shared<RandomHandle>(budget, ++seed * 104729u), names, destination, original, out);
    };
    auto info = AllFiles(*plain);
    ASSERT_EQ(Run(volumes, first, info, seams), win32::S_OK) << "round " << round;
    std::deque<EXTRACT_ITEM_INFO> results;
    info->CopyResults(results);
    // A multiset keeps duplicates, so an item reported twice fails the comparison just as a
    // missing one does. A plain set would hide it.
    std::multiset<std::uint32_t> indices;
    for (const auto& item : results) indices.insert(item.index);
    const auto selected = info->GetSelectedItems();
    ASSERT_EQ(indices, std::multiset<std::uint32_t>(selected.begin(), selected.end())) << "round " << round;
  }
}

// The library hands a callback's plain Windows code back as the result of
// the whole run; the unpack stage tells a full disk by it.
TEST_F(ExtractChunkedTest, APlainCodeOfTheCallbackIsTheRunsResult) {
  builder_.AddFile("a.txt", "a");
  const auto volumes = builder_.Build("one", {});
  auto handle = OpenHandle(volumes, Destination());

  // The smallest callback the library accepts: each step succeeds except GetStream, which gives no
  // stream and returns the disk-full code.
  class FullDisk final : public detail::LibraryObject<FullDisk, detail::IArchiveExtractCallback> {
   public:
    HRESULT SetTotal(std::uint64_t) override { return win32::S_OK; }
    HRESULT SetCompleted(const std::uint64_t*) override { return win32::S_OK; }
    HRESULT GetStream(std::uint32_t, detail::ISequentialOutStream** stream, std::int32_t) override {
      *stream = nullptr;
      // Cast as it is, not turned into a failure HRESULT, so the value stays the positive 112 that
      // the test expects back.
      return static_cast<HRESULT>(win32::ERROR_DISK_FULL);
    }
    HRESULT PrepareOperation(std::int32_t) override { return win32::S_OK; }
    HRESULT SetOperationResult(std::int32_t) override { return win32::S_OK; }
    // Answers for the two interfaces this object has and returns null for others. The cast makes
    // the pointer refer to the interface part of the object.
    void* Answer(const detail::Guid& iid) {
      return iid == detail::IID_IUnknown || iid == detail::IID_IArchiveExtractCallback
                 ? static_cast<detail::IArchiveExtractCallback*>(this)
                 : nullptr;
    }
  };
  detail::ComPtr<FullDisk> callback(new FullDisk);
  const std::uint32_t index = 0;
  // Goes straight to the archive object, past Handle and its own callback. The arguments are one
  // index, a count of one, and 0 for real extraction instead of a test.
  EXPECT_EQ(handle->GetArchive()->Extract(&index, 1, 0, callback.get()), 112);
}

}  // namespace
}  // namespace zm::archive
