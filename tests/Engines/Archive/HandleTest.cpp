#include "Engines/Archive/detail/Handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ArchiveTestFixture.h"
#include "Base/Files/RelativePath.h"
#include "Engines/Archive/detail/SevenZipLibrary.h"

namespace zm::archive {
namespace {

using testing::RandomBytes;
using testing::TextBytes;

class HandleTest : public ArchiveTest {
 protected:
  // Random data of about 250 KB in volumes of 100k: three volumes.
  std::vector<std::filesystem::path> ThreeVolumes() {
    builder_.AddFile("data/a.bin", RandomBytes(150000, 1));
    builder_.AddFile("data/b.bin", RandomBytes(90000, 2));
    builder_.AddFile("readme.txt", TextBytes(3000, 3));
    builder_.AddFile("empty.dat", "");
    builder_.AddFolder("emptydir");
    for (const char* name : {"data", "emptydir", "data/b.bin"}) ::chmod((builder_.source() / name).c_str(), 0755);
    for (const char* name : {"data/a.bin", "readme.txt", "empty.dat"}) ::chmod((builder_.source() / name).c_str(), 0644);
    testing::ArchiveOptions options;
    options.volumeSize = "100k";
    options.level = "1";
    auto volumes = builder_.Build("patch", options);
    EXPECT_EQ(volumes.size(), 3u);
    return volumes;
  }
};

TEST_F(HandleTest, AThreeVolumeArchiveOpensAsOneAndListsItsItems) {
  const auto volumes = ThreeVolumes();
  EXPECT_EQ(volumes[0].filename(), "patch.zmpkg.1");
  EXPECT_EQ(volumes[2].filename(), "patch.zmpkg.3");

  auto handle = std::make_shared<Handle>();
  std::int32_t errorClass = 0;
  // Trailing separators of any kind become one.
  const String destination = String((folder_.path() / "out").c_str()) + L"\\/";
  ASSERT_EQ(handle->Open(Names(volumes), destination, &errorClass), win32::S_OK);
  EXPECT_EQ(errorClass, OPEN_ERROR_OTHER);
  EXPECT_FALSE(handle->IsOpen());  // no item list yet
  EXPECT_EQ(handle->GetDestination(), String((folder_.path() / "out").c_str()) + L"/");
  ASSERT_EQ(handle->ReadExtractInfo(), win32::S_OK);
  ASSERT_TRUE(handle->IsOpen());
  ASSERT_EQ(handle->GetItems()->size(), 6u);  // four files and the folders data and emptydir

  for (std::size_t i = 0; i < handle->GetItems()->size(); ++i) EXPECT_EQ((*handle->GetItems())[i].index, i);

  struct Expected {
    const wchar_t* path;
    bool isDirectory;
    std::uint64_t size;
    std::uint32_t mode;
  };
  const Expected expected[] = {
      {L"data/a.bin", false, 150000, 0644}, {L"data/b.bin", false, 90000, 0755}, {L"readme.txt", false, 3000, 0644},
      {L"empty.dat", false, 0, 0644},        {L"emptydir", true, 0, 0755},        {L"data", true, 0, 0755},
  };
  for (const Expected& want : expected) {
    const EXTRACT_ITEM_INFO* item = Find(*handle, want.path);
    ASSERT_NE(item, nullptr) << want.path;
    EXPECT_EQ(item->status, ITEM_STATUS_OTHER);
    EXPECT_EQ(item->isDirectory, want.isDirectory) << want.path;
    EXPECT_EQ(item->size, want.size) << want.path;
    EXPECT_EQ(item->targetPath, handle->GetDestination() + want.path);
    const String tempFolder = String(TempFiles().c_str()) + L"/";
    const String name = String(want.path).substr(String(want.path).find_last_of(L'/') + 1);
    EXPECT_EQ(item->tempPath.compare(0, tempFolder.size() + name.size() + 1, tempFolder + name + L"."), 0)
        << item->tempPath.ToUtf8();
    EXPECT_EQ(item->tempPath.substr(item->tempPath.size() - 5), L".temp");
    // Archives made here carry the mode above the Windows attributes.
    ASSERT_TRUE(item->attributesDefined);
    EXPECT_EQ(item->attributes & 0x8000, 0x8000u);
    EXPECT_EQ((item->attributes >> 16) & 0777, want.mode) << want.path;
    // Times of the source files, in 100 ns units since 1601.
    struct stat info {};
    ASSERT_EQ(::stat((builder_.source() / String(want.path).ToUtf8()).c_str(), &info), 0);
    ASSERT_TRUE(item->timeDefined);
    EXPECT_EQ(item->modificationTime / 10000000u - 11644473600u, static_cast<std::uint64_t>(info.st_mtim.tv_sec));
  }

  // A second handle shares the list.
  auto second = std::make_shared<Handle>();
  ASSERT_EQ(second->Open(Names(volumes), destination, nullptr), win32::S_OK);
  ASSERT_EQ(second->ReadExtractInfo(handle), win32::S_OK);
  EXPECT_EQ(second->GetItems(), handle->GetItems());

  handle->Close();
  EXPECT_FALSE(handle->IsOpen());
  EXPECT_TRUE(handle->GetDestination().empty());
  EXPECT_EQ(handle->GetReportedBytes(), 0u);
}

TEST_F(HandleTest, VolumesThatDoNotAddUpAreRefused) {
  const auto volumes = ThreeVolumes();
  const std::string last = testing::ReadFileBytes(volumes[2]);
  const auto declared = std::filesystem::file_size(volumes[0]) + std::filesystem::file_size(volumes[1]) + last.size();

  // One byte long: the library opens it, the physical size gives it away.
  testing::WriteFileBytes(volumes[2], last + "x");
  auto handle = std::make_shared<Handle>();
  std::int32_t errorClass = 0;
  EXPECT_EQ(handle->Open(Names(volumes), L"/x", &errorClass), win32::S_FALSE);
  EXPECT_EQ(errorClass, OPEN_ERROR_ARCHIVE);
  EXPECT_FALSE(handle->GetArchive());
  EXPECT_EQ(log_.Count(String::Format(L"ERROR:\tpatch extraction. failed 7z archive opening: multivolume archive, "
                                      L"path: %S, volumes: patch.zmpkg.1; patch.zmpkg.2; patch.zmpkg.3; , declared "
                                      L"physical size = %I64u, actual archive size = %I64u",
                                      volumes[0].parent_path().string(), static_cast<std::uint64_t>(declared),
                                      static_cast<std::uint64_t>(declared + 1))),
            1);

  // One byte short: the library itself refuses the archive.
  log_.Clear();
  testing::WriteFileBytes(volumes[2], last.substr(0, last.size() - 1));
  errorClass = 0;
  const HRESULT result = handle->Open(Names(volumes), L"/x", &errorClass);
  EXPECT_NE(result, win32::S_OK);
  EXPECT_EQ(errorClass, OPEN_ERROR_ARCHIVE);
  EXPECT_FALSE(handle->GetArchive());
  EXPECT_EQ(log_.Count(String::Format(L"ERROR:\tpatch extraction. failed 7z archive opening: multivolume archive, "
                                      L"path: %S, volumes: patch.zmpkg.1; patch.zmpkg.2; patch.zmpkg.3; , err: 0x%08lx; ",
                                      volumes[0].parent_path().string(), result)),
            1)
      << (log_.Lines().empty() ? L"" : log_.Lines().back());
}

TEST_F(HandleTest, OpenFailuresNameTheirCauseAndClass) {
  const auto volumes = ThreeVolumes();
  auto handle = std::make_shared<Handle>();
  std::int32_t errorClass = 0;

  // A missing volume.
  std::filesystem::remove(volumes[1]);
  EXPECT_EQ(handle->Open(Names(volumes), L"/x", &errorClass), win32::HResultFromWin32(win32::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(errorClass, OPEN_ERROR_OTHER);
  EXPECT_TRUE(log_.Has(String::Format(L"ERROR:\tpatch extraction. failed reading archive: multivolume archive, path: "
                                      L"%S, volumes: patch.zmpkg.1; patch.zmpkg.2; patch.zmpkg.3; , error reading "
                                      L"volume: %S, err: No such file or directory, err code: 2",
                                      volumes[0].parent_path().string(), volumes[1].string())));

  // No destination, no volumes.
  log_.Clear();
  EXPECT_EQ(handle->Open(Names(volumes), L"", &errorClass), win32::E_FAIL);
  EXPECT_EQ(handle->Open({}, L"/x", &errorClass), win32::E_FAIL);
  EXPECT_EQ(errorClass, OPEN_ERROR_OTHER);
  EXPECT_EQ(log_.Count(L"WARNING:\tInternal extraction error: invalid path received src:"), 2);

  // Not an archive at all.
  testing::WriteFileBytes(folder_.path() / "junk", RandomBytes(1000, 5));
  EXPECT_NE(handle->Open({String((folder_.path() / "junk").c_str())}, L"/x", &errorClass), win32::S_OK);
  EXPECT_EQ(errorClass, OPEN_ERROR_ARCHIVE);

  // Reading items of a closed handle.
  log_.Clear();
  EXPECT_EQ(handle->ReadExtractInfo(), win32::E_FAIL);
  EXPECT_TRUE(log_.Has(L"Internal extraction error: Read extract info called when archive is empty"));
  std::vector<std::uint32_t> none;
  EXPECT_EQ(handle->Extract(none, {}), win32::E_FAIL);
  EXPECT_TRUE(log_.Has(L"Internal extraction error: extract called when info or archive is empty"));
}

TEST_F(HandleTest, OneFileAndEmptyArchives) {
  // A single file is a multi-stream of one; the size check uses its length.
  builder_.AddFile("only.txt", "only");
  const auto single = builder_.Build("single", {});
  ASSERT_EQ(single.size(), 1u);
  auto handle = OpenHandle(single, folder_.path() / "out");
  ASSERT_EQ(handle->GetItems()->size(), 1u);
  EXPECT_EQ((*handle->GetItems())[0].path, L"only.txt");

  testing::ArchiveBuilder empty(folder_.path() / "empty");
  const auto nothing = empty.Build("empty", {});
  handle = OpenHandle(nothing, folder_.path() / "out");
  EXPECT_TRUE(handle->IsOpen());
  EXPECT_TRUE(handle->GetItems()->empty());
}

TEST_F(HandleTest, NamesLeavingTheDestinationAndLinksGetNoPlace) {
  builder_.AddFile("inside/file.txt", "in");
  builder_.AddLink("inside/link", "../../outside.txt");
  testing::WriteFileBytes(builder_.source().parent_path() / "outside.txt", "out");
  testing::ArchiveOptions options;
  options.storeLinks = true;
  options.literalNames = {"inside", "../outside.txt", (builder_.source().parent_path() / "outside.txt").string()};
  const auto volumes = builder_.Build("names", options);
  auto handle = OpenHandle(volumes, folder_.path() / "out");

  int refused = 0;
  for (const EXTRACT_ITEM_INFO& item : *handle->GetItems()) {
    String relative;
    const bool inside = utils::NormalizeRelativePath(item.path, relative) && item.path != L"inside/link";
    EXPECT_EQ(item.targetPath.empty(), !inside) << item.path.ToUtf8();
    EXPECT_EQ(item.tempPath.empty(), !inside) << item.path.ToUtf8();
    if (!inside) ++refused;
  }
  // The link, "../outside.txt" and the absolute name.
  EXPECT_EQ(refused, 3);
  const EXTRACT_ITEM_INFO* link = Find(*handle, L"inside/link");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(S_ISLNK(link->attributes >> 16));
}

TEST_F(HandleTest, PropertyValuesOfTheFourIntegerTypesAreSizes) {
  struct Case {
    std::uint16_t vt;
    std::uint64_t bits;
    bool accepted;
    std::uint64_t value;
  };
  const Case cases[] = {
      {detail::VT_I4, 0xFFFFFFFFull, true, 0xFFFFFFFFFFFFFFFFull},  // sign-extended
      {detail::VT_UI4, 0xFFFFFFFFull, true, 0xFFFFFFFFull},
      {detail::VT_I8, 0x123456789ull, true, 0x123456789ull},
      {detail::VT_UI8, 0x8000000000000000ull, true, 0x8000000000000000ull},
      {detail::VT_EMPTY, 5, false, 0},
      {detail::VT_UI2, 5, false, 0},
      {detail::VT_BOOL, 5, false, 0},
  };
  for (const Case& test : cases) {
    detail::PropVariant value{};
    value.vt = test.vt;
    value.uhVal = test.bits;
    std::uint64_t out = 0;
    EXPECT_EQ(PropVariantToUInt64(value, out), test.accepted) << test.vt;
    EXPECT_EQ(out, test.value) << test.vt;
  }
}

}  // namespace
}  // namespace zm::archive
