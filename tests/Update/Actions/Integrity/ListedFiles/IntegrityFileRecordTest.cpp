/*
 * Checks how a file record turns its list source, folders and name into repository addresses, game
 * paths and download paths. The helper fills the fields directly, so no list is parsed, and the
 * game folder comes from the shared configuration fixture. Addresses keep the folder as listed,
 * while paths on disk use its normalised form.
 */
#include <gtest/gtest.h>

#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

class IntegrityFileRecordTest : public testing::GlobalConfigTest {};

IntegrityFileRecord Record(const wchar_t* listedFolder, const wchar_t* folder, const wchar_t* name) {
  IntegrityFileRecord record;
  record.listSource = L"http://repo/sorvo_1.0_client";
  record.listedFolder = listedFolder;
  record.folder = folder;
  record.name = name;
  // The prefix is fixed and is not the hash of the folder passed in, so the update paths below
  // show that the stored unique name is used as it stands.
  record.uniqueName = String(L"FB515711") + name;
  return record;
}

TEST_F(IntegrityFileRecordTest, NamesAndAddresses) {
  const String game(folder_.path().c_str());
  const IntegrityFileRecord top = Record(L"", L"", L"sorvo.exe");
  EXPECT_EQ(top.GetFileUrl(), L"http://repo/sorvo_1.0_client/sorvo.exe");  // one "/" between
  EXPECT_EQ(top.GetTorrentUrl(), L"http://repo/sorvo_1.0_client/sorvo.exe.torrent");
  EXPECT_EQ(top.GetGameFolder(), game);
  EXPECT_EQ(top.GetGamePath(), game + L"/sorvo.exe");
  EXPECT_EQ(top.GetGameRelativePath(), std::optional<String>(L"sorvo.exe"));
  EXPECT_EQ(top.GetUpdatePath(), game + L"/Updates/FB515711sorvo.exe");
  EXPECT_EQ(top.GetPartialPath(), game + L"/Updates/FB515711sorvo.exe.download");
  EXPECT_EQ(top.GetTorrentPath(), game + L"/Updates/FB515711sorvo.exe.torrent");

  // The two folder fields differ only in the backslash, which shows which of them each method
  // reads.
  const IntegrityFileRecord deep = Record(L"res\\packages/x y", L"res/packages/x y", L"a b.pak");
  EXPECT_EQ(deep.GetFileUrl(), L"http://repo/sorvo_1.0_client/res\\packages/x y/a b.pak");  // as listed
  EXPECT_EQ(deep.GetGameFolder(), game + L"/res/packages/x y");
  EXPECT_EQ(deep.GetGamePath(), game + L"/res/packages/x y/a b.pak");
  EXPECT_EQ(deep.GetGameRelativePath(), std::optional<String>(L"res/packages/x y/a b.pak"));

  // Names from the list that would lead out of the game folder.
  for (const auto& [folder, name] : {std::pair<const wchar_t*, const wchar_t*>{L"..", L"x"}, {L"a/../..", L"x"},
                                     {L"", L"../x"}, {L"/etc", L"passwd"}, {L"a", L"b/c"}, {L"", L".."}}) {
    // The folder a/../.. enters a, returns to the root and then climbs above it. A name with a
    // slash is refused even when, as with a and b/c, the path would stay inside.
    EXPECT_FALSE(Record(folder, folder, name).GetGameRelativePath()) << String(folder).ToUtf8() << " "
                                                                      << String(name).ToUtf8();
  }

  const IntegrityFileRecord fresh;
  EXPECT_EQ(fresh.index, 0u);
  EXPECT_EQ(fresh.state, IntegrityFileRecord::STATE_NONE);
  EXPECT_FALSE(fresh.available.has_value());
  EXPECT_EQ(IntegrityListSource(L"p").requestId, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zm
