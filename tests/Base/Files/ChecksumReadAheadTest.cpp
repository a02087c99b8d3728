// Checksums read and summed ahead on a pool: the same values, outcomes and
// progress calls as zlib and the plain read loop, over real files.

#include "Base/Files/ChecksumReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Files/NativePath.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

using platform::FileDescriptor;

std::string RandomText(std::size_t size, std::uint32_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[i], &state, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

std::uint32_t ZlibSum(int kind, const std::string& bytes) {
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  return kind == CHECKSUM_ADLER32 ? static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(bytes.size())))
                                  : static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(bytes.size())));
}

ChecksumReadAhead::Opener OpenerOf(const std::string& path) {
  return [path] { return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
}

struct Progress {
  std::vector<float> fractions;
  int stopAt = -1;  // the call that answers false
  static bool Callback(void* user, float fraction) {
    auto* self = static_cast<Progress*>(user);
    self->fractions.push_back(fraction);
    return static_cast<int>(self->fractions.size()) != self->stopAt;
  }
};

constexpr std::size_t kMiB = 1 << 20;

// Sizes around the read pieces (256 KiB), the progress blocks, the parts
// (8 MiB) and the size from which a single file is cut into parts (16 MiB).
const std::size_t kSizes[] = {0,        1,        4095,         (256 << 10) + 1, kMiB - 1,      kMiB,
                              kMiB + 1, 2 * kMiB, 2 * kMiB + 1, 8 * kMiB,        16 * kMiB - 1, 16 * kMiB + 1,
                              24 * kMiB + 5};

class ChecksumReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
      bytes_.push_back(RandomText(kSizes[i], static_cast<std::uint32_t>(i + 1)));
      paths_.push_back(temp_ / ("file" + std::to_string(i)));
      testing::WriteBytes(paths_.back(), bytes_.back());
    }
  }

  testing::TempFolder temp_;
  std::vector<std::string> bytes_;
  std::vector<std::string> paths_;
};

// A whole run in one go, each file with the value, the outcome and the
// progress calls of the plain loop over the same file.
TEST_F(ChecksumReadAheadTest, EveryFileOfARunGivesThePlainLoopsResult) {
  for (const int kind : {CHECKSUM_ADLER32, CHECKSUM_CRC32}) {
    for (const std::uint32_t block : {1u, 2u}) {
      for (const std::uint32_t workers : {1u, 3u}) {
        ChecksumReadAhead readAhead(kind, block, workers);
        for (const std::string& path : paths_) readAhead.Add(OpenerOf(path));
        for (std::size_t i = 0; i < paths_.size(); ++i) {
          SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(block) + " MiB blocks, " + std::to_string(workers) +
                       " threads, " + std::to_string(kSizes[i]));
          Progress ahead;
          const std::optional<ChecksumResult> result = readAhead.Next(Progress::Callback, &ahead);
          ASSERT_TRUE(result);
          EXPECT_EQ(result->value, ZlibSum(kind, bytes_[i]));
          EXPECT_TRUE(result->Computed());
          // The plain loop below the read-ahead size, read ahead above it.
          Progress plain;
          const ChecksumResult single =
              ComputeFileChecksum(FromNativePath(paths_[i]).c_str(), kind, block, Progress::Callback, &plain);
          EXPECT_EQ(single.value, result->value);
          EXPECT_EQ(plain.fractions, ahead.fractions);
          EXPECT_EQ(ahead.fractions.size(), (kSizes[i] + block * kMiB - 1) / (block * kMiB));
        }
        EXPECT_FALSE(readAhead.Next(nullptr, nullptr));
      }
    }
  }
}

// Skipped files, stopped files, files that cannot be opened and guesses
// that did not hold leave the files after them as they are.
TEST_F(ChecksumReadAheadTest, SkipsStopsAndFailedGuessesLeaveTheRestExact) {
  const std::size_t big = std::size(kSizes) - 1;  // three parts
  const std::string gone = temp_ / "gone";
  testing::WriteBytes(gone, bytes_[big]);
  ChecksumReadAhead readAhead(CHECKSUM_CRC32, 1, 2);
  readAhead.Add(OpenerOf(paths_[big]));                           // skipped
  readAhead.Add(OpenerOf(paths_[2]));                             // summed
  readAhead.Add(OpenerOf(paths_[big]));                           // stopped at its second block
  readAhead.Add(OpenerOf(temp_ / "missing"));                     // cannot be opened
  readAhead.Add(OpenerOf(paths_[3]), kSizes[3] + 1);              // another size than guessed
  readAhead.Add(OpenerOf(temp_ / "missing"), 0);                  // a guess that cannot be opened
  readAhead.Add([] () -> FileDescriptor { throw std::runtime_error("no"); });
  readAhead.Add(
      [gone] {
        FileDescriptor file(::open(gone.c_str(), O_RDONLY | O_CLOEXEC));
        ::unlink(gone.c_str());  // deleted after it was opened ahead
        return file;
      },
      kSizes[big]);
  readAhead.Add(OpenerOf(paths_[big]), kSizes[big]);  // a guess that holds
  readAhead.Add(OpenerOf(paths_[big]));               // never taken

  readAhead.Skip();
  EXPECT_EQ(readAhead.Next(nullptr, nullptr)->value, ZlibSum(CHECKSUM_CRC32, bytes_[2]));
  Progress stop;
  stop.stopAt = 2;
  const ChecksumResult stopped = *readAhead.Next(Progress::Callback, &stop);
  EXPECT_EQ(stopped.outcome, ChecksumOutcome::Aborted);
  EXPECT_EQ(stopped.value, 0xFFFFFFFFu);
  EXPECT_EQ(stop.fractions.size(), 2u);
  const ChecksumResult missing = *readAhead.Next(nullptr, nullptr);
  EXPECT_EQ(missing.outcome, ChecksumOutcome::OpenFailed);
  EXPECT_EQ(missing.value, 0u);
  EXPECT_FALSE(readAhead.Next(nullptr, nullptr));
  EXPECT_FALSE(readAhead.Next(nullptr, nullptr));
  EXPECT_EQ(readAhead.Next(nullptr, nullptr)->outcome, ChecksumOutcome::OpenFailed);
  EXPECT_FALSE(readAhead.Next(nullptr, nullptr));
  const ChecksumResult held = *readAhead.Next(nullptr, nullptr);
  EXPECT_TRUE(held.Computed());
  EXPECT_EQ(held.value, ZlibSum(CHECKSUM_CRC32, bytes_[big]));
  // The last file is dropped with the read-ahead.
}

// An unknown kind is refused as the plain loop refuses it, after the open.
TEST_F(ChecksumReadAheadTest, AnUnknownKindIsRefused) {
  ChecksumReadAhead readAhead(7, 1, 2);
  readAhead.Add(OpenerOf(paths_[2]));
  readAhead.Add(OpenerOf(temp_ / "missing"));
  EXPECT_EQ(readAhead.Next(nullptr, nullptr)->outcome, ChecksumOutcome::BadKind);
  EXPECT_EQ(readAhead.Next(nullptr, nullptr)->outcome, ChecksumOutcome::OpenFailed);
}

// A read that fails in the middle of a file (this process's memory read
// through /proc, a file's mapping one page longer than the file: that page
// cannot be read, and no other mapping can take its place as it could take
// an unmapped hole's) gives the checksum of the bytes read before it, with
// and without reading ahead.
TEST_F(ChecksumReadAheadTest, AReadErrorInTheMiddleKeepsTheSumOfWhatWasRead) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t readable = 3 * page;
  const std::string content = RandomText(readable, 9);
  const std::string backing = temp_ / "mapped";
  testing::WriteBytes(backing, content);
  FileDescriptor file(::open(backing.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  auto* mapping = static_cast<char*>(::mmap(nullptr, readable + page, PROT_READ, MAP_PRIVATE, file.get(), 0));
  ASSERT_NE(mapping, MAP_FAILED);
  const auto openMemory = [mapping] {
    FileDescriptor memory(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
    if (memory.valid() && ::lseek(memory.get(), reinterpret_cast<off_t>(mapping), SEEK_SET) < 0) memory.Reset();
    return memory;
  };
  for (const int kind : {CHECKSUM_ADLER32, CHECKSUM_CRC32}) {
    FileDescriptor memory = openMemory();
    ASSERT_TRUE(memory.valid());
    const ChecksumResult plain = ComputeDescriptorChecksum(memory.get(), kind, 1, nullptr, nullptr);
    EXPECT_EQ(plain.outcome, ChecksumOutcome::ReadFailed);
    EXPECT_EQ(plain.value, ZlibSum(kind, content));
    ChecksumReadAhead readAhead(kind, 1, 2);
    readAhead.Add(openMemory);
    const ChecksumResult ahead = *readAhead.Next(nullptr, nullptr);
    EXPECT_EQ(ahead.outcome, ChecksumOutcome::ReadFailed);
    EXPECT_EQ(ahead.value, ZlibSum(kind, content));
  }
  ::munmap(mapping, readable + page);
}

// The descriptor of a file summed from the middle ends where a read loop
// leaves it.
TEST_F(ChecksumReadAheadTest, TheDescriptorEndsAfterTheBytesRead) {
  const std::size_t big = std::size(kSizes) - 1;
  FileDescriptor file(::open(paths_[big].c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::lseek(file.get(), 5, SEEK_SET), 5);
  const ChecksumResult result = ComputeDescriptorChecksum(file.get(), CHECKSUM_ADLER32, 2, nullptr, nullptr);
  EXPECT_EQ(result.value, ZlibSum(CHECKSUM_ADLER32, bytes_[big].substr(5)));
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), static_cast<off_t>(kSizes[big]));
}

}  // namespace
}  // namespace zm::utils
