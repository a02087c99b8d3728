/*
 * Checks the streams through which archive data is read and written, together with the rules for
 * handing them to a library with COM-style interfaces. File streams can be laid end to end so that
 * several volumes read as one; the fixture writes such volumes into a temporary folder, opens them
 * and joins them. Reads may return less than was asked for, so the tests loop until a read yields
 * nothing. The objects count their references, and exceptions are turned into result codes before
 * they reach the library.
 */
#include "Engines/Archive/detail/ArchiveStreams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <new>
#include <stdexcept>

#include "support/Game/ArchiveBuilder.h"
#include "support/TempFolder.h"

namespace zm::archive {
namespace {

using detail::ComPtr;
using detail::IInStream;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

ComPtr<CInFileStream> OpenFile(const std::filesystem::path& path) {
  ComPtr<CInFileStream> stream(new CInFileStream);
  platform::SystemError error;
  // A failure is recorded with the system's text but does not stop here, so the caller still
  // receives a stream, though an unopened one.
  EXPECT_TRUE(stream->Open(String(path.c_str()), error)) << error.text;
  return stream;
}

// Reads until the stream gives no more, in calls of at most chunk bytes.
std::string ReadAll(IInStream& stream, std::uint32_t chunk, int* calls = nullptr) {
  std::string all;
  std::string buffer(chunk, '\0');
  for (;;) {
    std::uint32_t got = 0;
    EXPECT_EQ(stream.Read(buffer.data(), chunk, &got), win32::S_OK);
    // The end of the data is a successful read of zero bytes and not an error. That last empty
    // read is not included in calls.
    if (got == 0) return all;
    all.append(buffer.data(), got);
    if (calls) ++*calls;
  }
}

class ArchiveStreamsTest : public ::testing::Test {
 protected:
  // Three volumes of 1000, 1 and 2500 bytes laid end to end.
  ComPtr<CMultiStream> Joined() {
    ComPtr<CMultiStream> joined(new CMultiStream);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const auto path = folder_ / ("v" + std::to_string(i));
      WriteFileBytes(path, parts_[i]);
      ComPtr<CInFileStream> file = OpenFile(path);
      std::uint64_t size = 0;
      EXPECT_EQ(file->GetSize(&size), win32::S_OK);
      // The joined stream gets its own pointer to the same object, which keeps the file stream
      // alive when file goes out of scope at the end of this pass.
      joined->Add(ComPtr<IInStream>(file.get()), size);
    }
    // Called after the last volume has been added and before the first read or seek.
    joined->Init();
    return joined;
  }

  TempFolder folder_;
  std::vector<std::string> parts_{RandomBytes(1000, 1), RandomBytes(1, 2), RandomBytes(2500, 3)};
};

TEST_F(ArchiveStreamsTest, VolumesReadAsOneStream) {
  ComPtr<CMultiStream> joined = Joined();
  const std::string whole = parts_[0] + parts_[1] + parts_[2];
  int calls = 0;
  // A read never crosses a volume boundary: 1000, 1, then 2500 in pieces of 700.
  EXPECT_EQ(ReadAll(*joined, 700, &calls), whole);
  // 1000 bytes take 700 + 300, the single byte takes one call, and 2500 bytes take three times 700
  // + 400.
  EXPECT_EQ(calls, 2 + 1 + 4);

  struct Seek {
    std::int64_t offset;
    std::uint32_t origin;
    detail::HRESULT result;
    std::uint64_t position;  // expected when the seek succeeds
  };
  // Each seek starts from where the one before it ended: 999, then 1 further to 1000, then 2500
  // back from the end at 3501 to 1001. From there -1002 would lead to -1 and is refused. Origin 7
  // is none of the three known ones.
  const Seek seeks[] = {
      {999, detail::kSeekSet, win32::S_OK, 999},
      {1, detail::kSeekCur, win32::S_OK, 1000},
      {-2500, detail::kSeekEnd, win32::S_OK, 1001},
      {-1002, detail::kSeekCur, kNegativeSeek, 0},
      {10, 7, STG_E_INVALIDFUNCTION, 0},
      {5000, detail::kSeekSet, win32::S_OK, 5000},  // past the end is allowed
  };
  for (const Seek& seek : seeks) {
    std::uint64_t position = 0;
    EXPECT_EQ(joined->Seek(seek.offset, seek.origin, &position), seek.result) << seek.offset;
    if (seek.result == win32::S_OK) {
      EXPECT_EQ(position, seek.position) << seek.offset;
    }
  }
  // Past the end there is nothing to read.
  std::uint32_t got = 1;
  char byte = 0;
  // got was preset to 1, so the zero below shows that Read writes the count even when there is no
  // data.
  EXPECT_EQ(joined->Read(&byte, 1, &got), win32::S_OK);
  EXPECT_EQ(got, 0u);

  // Reads after seeks start at the right volume, backwards too.
  for (const std::uint64_t start : {1500ull, 999ull, 1000ull, 0ull, 1001ull}) {
    // The first volume covers offsets 0 to 999, the second only 1000, and the third starts at
    // 1001, so these starts fall on both sides of each boundary. The position pointer may be null.
    ASSERT_EQ(joined->Seek(static_cast<std::int64_t>(start), detail::kSeekSet, nullptr), win32::S_OK);
    EXPECT_EQ(ReadAll(*joined, 333), whole.substr(start)) << start;
  }
}

TEST_F(ArchiveStreamsTest, TheSystemSeesAtMostFourMiBPerCall) {
  const auto path = folder_ / "big";
  const std::string bytes = RandomBytes((5u << 20) + 3, 9);
  WriteFileBytes(path, bytes);
  ComPtr<CInFileStream> file = OpenFile(path);
  std::string buffer(bytes.size(), '\0');
  std::uint32_t got = 0;
  EXPECT_EQ(file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got), win32::S_OK);
  // The request of 5 MiB and 3 bytes is cut to one transfer. This short read is a success, and the
  // caller has to ask again for the rest.
  EXPECT_EQ(got, kMaxSystemTransfer);
  EXPECT_EQ(buffer.substr(0, got), bytes.substr(0, got));

  // The output stream writes all it is given.
  const auto copy = folder_ / "copy";
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The descriptor passes to the stream here; the test closes the stream and not fd.
  ComPtr<COutFileStream> out(new COutFileStream(platform::FileDescriptor(fd)));
  std::uint32_t written = 0;
  EXPECT_EQ(out->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), win32::S_OK);
  EXPECT_EQ(written, bytes.size());
  // 2001-09-09 01:46:40 UTC as 100 ns units since 1601.
  EXPECT_TRUE(out->SetMTime((1000000000ull + 11644473600ull) * 10000000ull + 5));
  // Closed before the content and the time are checked, so both are seen as the finished file has
  // them.
  EXPECT_EQ(out->Close(), win32::S_OK);
  EXPECT_EQ(ReadFileBytes(copy), bytes);
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500);
}

TEST_F(ArchiveStreamsTest, AMissingVolumeGivesTheSystemsReason) {
  ComPtr<CInFileStream> stream(new CInFileStream);
  platform::SystemError error;
  EXPECT_FALSE(stream->Open(String((folder_ / "missing").c_str()), error));
  // The system's own error arrives as the matching Win32 code. Its text may vary, so it only has
  // to be non-empty.
  EXPECT_EQ(error.code, win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(error.text.empty());
}

TEST(LibraryBoundaryTest, NoExceptionCrossesIntoTheLibrary) {
  EXPECT_EQ(detail::Guarded([]() -> detail::HRESULT { throw std::bad_alloc(); }), win32::E_OUTOFMEMORY);
  EXPECT_EQ(detail::Guarded([]() -> detail::HRESULT { throw std::runtime_error("x"); }), win32::E_FAIL);
  // A thrown int does not derive from std::exception, so a handler for that class alone would let
  // it through. Lack of memory keeps a code of its own, and a normal return such as 112 passes
  // unchanged.
  EXPECT_EQ(detail::Guarded([]() -> detail::HRESULT { throw 7; }), win32::E_FAIL);
  EXPECT_EQ(detail::Guarded([]() -> detail::HRESULT { return 112; }), 112);
}

TEST(LibraryBoundaryTest, ObjectsAnswerTheirInterfacesAndDieWithTheLastReference) {
  // Held by a raw pointer, so that no ComPtr changes the count being checked. It starts at 0, and
  // the first AddRef makes it 1.
  auto* stream = new CInFileStream;
  EXPECT_EQ(stream->AddRef(), 1u);
  void* answer = nullptr;
  EXPECT_EQ(stream->QueryInterface(detail::IID_IStreamGetSize, &answer), win32::S_OK);
  // An object with several interfaces can have a different address for each of them, so the
  // untyped answer must already point to the one asked for.
  EXPECT_EQ(answer, static_cast<detail::IStreamGetSize*>(stream));
  EXPECT_EQ(stream->QueryInterface(detail::IID_IInStream, &answer), win32::S_OK);
  EXPECT_EQ(answer, static_cast<IInStream*>(stream));
  // An unknown interface clears the pointer and adds no reference. The two successful queries
  // added one each, which makes 3 in all, so the releases below count 2, 1, 0.
  EXPECT_EQ(stream->QueryInterface(detail::IID_IOutStream, &answer), detail::E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(stream->Release(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(stream->Release(), 0u);  // deleted; the sanitizer build sees a leak or a double free
}

}  // namespace
}  // namespace zm::archive
