/*
 * These tests cover the list of known games, the icon cache and the choice of an image from an
 * icon file. The list is read from a document into launcher, tray and client file names by key,
 * and titles and icon paths follow from a key as well. The cache is tested against a loader that
 * counts requests and releases. Icon files are assembled in memory so that each expected image is
 * known byte for byte.
 */
#include "Tray/Games/KnownApps.h"

#include <gtest/gtest.h>

#include <sstream>

#include <boost/property_tree/xml_parser.hpp>

#include "Base/Xml/HtmResource.h"
#include "Content/Config/LauncherInfo.h"
#include "Tray/Icon/IconCache.h"
#include "Base/Files/IconFile.h"
#include "Tray/Settings/TrayTexts.h"
#include "Platform/Resources/Resources.h"
#include "support/TrayTexts.h"

namespace {

using zm::String;

boost::property_tree::wptree Parse(const wchar_t* text) {
  boost::property_tree::wptree tree;
  zm::utils::ParseXmlText(text, tree);
  return tree;
}

TEST(KnownAppsTest, TheBuiltInList) {
  auto apps = KnownApps::Instance();
  apps->Load();
  EXPECT_EQ(apps->GetLauncherFile(L"sorvo"), L"SorvoLauncher.exe");
  EXPECT_EQ(apps->GetLauncherFile(L"tarrow"), L"TarrowLauncher.exe");
  EXPECT_EQ(apps->GetTrayFile(L"pelor"), L"VelmoraGameUpdater.exe");
  // Client and launcher files appear together, without the tray files. The order is not by plain
  // code unit, which would put the capitalised launchers ahead of the lower-case names.
  EXPECT_EQ(apps->GetClientFiles(),
            (std::vector<String>{L"pelor.exe", L"PelorLauncher.exe", L"sorvo.exe", L"SorvoLauncher.exe", L"tarrow.exe",
                                 L"TarrowLauncher.exe"}));
  // Keys compare with case.
  EXPECT_EQ(apps->GetLauncherFile(L"Sorvo"), L"");
  EXPECT_EQ(apps->GetTrayFile(L"Sorvo"), L"");
  EXPECT_EQ(GetGameIconPath(*apps, L"sorvo"), L"icons/sorvo/game.ico");
  EXPECT_EQ(GetGameIconPath(*apps, L"Sorvo"), L"icons/common.ico");
  // Every icon name the list leads to exists.
  for (const wchar_t* key : {L"tarrow", L"pelor", L"sorvo", L"none"}) {
    EXPECT_TRUE(zm::platform::FindResource(GetGameIconPath(*apps, key).ToUtf8())) << key;
  }
}

TEST(KnownAppsTest, DocumentRules) {
  // A separate object is used here, so loading test documents leaves the shared instance with its
  // built-in list.
  KnownApps apps;
  apps.Load(Parse(L"<protocol name=\"known_apps\" version=\"1.0\">"
                  L"<game key=\"a\"><launcher_file>A1.exe</launcher_file><client_file>a.exe</client_file>"
                  L"<tray_file>T.exe</tray_file></game>"
                  L"<other key=\"b\"/>"
                  L"<game key=\"a\"><launcher_file>A2.exe</launcher_file><client_file>a.exe</client_file>"
                  L"<tray_file>T.exe</tray_file></game></protocol>"));
  // The later entry for a repeated key replaces the earlier one as a whole. The client list
  // therefore holds a.exe and A2.exe, two names, and A1.exe is gone. Elements other than game are
  // skipped without an error.
  EXPECT_EQ(apps.GetLauncherFile(L"a"), L"A2.exe");
  EXPECT_FALSE(apps.Has(L"b"));
  EXPECT_EQ(apps.GetClientFiles().size(), 2u);

  // In order: a wrong root element, a game without its tray file, and a game without a key. Each
  // must make loading throw.
  const wchar_t* broken[] = {
      L"<list/>",
      L"<protocol><game key=\"a\"><launcher_file>A.exe</launcher_file><client_file>a.exe</client_file></game></protocol>",
      L"<protocol><game><launcher_file>A.exe</launcher_file><client_file>a.exe</client_file>"
      L"<tray_file>T.exe</tray_file></game></protocol>",
  };
  for (const wchar_t* text : broken) {
    EXPECT_THROW(apps.Load(Parse(text)), boost::property_tree::ptree_error) << String(text).ToUtf8();
  }
}

TEST(KnownAppsTest, TitlesComeFromTheTexts) {
  zm::testing::LoadTrayTextsOnce();
  // The language sits in a shared settings object, so it is saved here and put back at the end;
  // otherwise later tests in this process would run in German.
  const String saved = zm::utils::LauncherInfoSingle::Instance()->settings.GetLang();
  zm::utils::LauncherInfoSingle::Instance()->settings.SetLang(L"de");
  EXPECT_EQ(GetLocalizedGameTitle(L"sorvo"), L"Sorvo");
  // Unlike the file lookups, the title lookup also finds a name for the capitalised key.
  EXPECT_EQ(GetLocalizedGameTitle(L"Sorvo"), L"Sorvo");
  EXPECT_EQ(GetLocalizedGameTitle(L"pelor"), L"Pelor");
  EXPECT_EQ(GetLocalizedGameTitle(L"zed"), L"Unknown game");
  zm::utils::LauncherInfoSingle::Instance()->settings.SetLang(saved.c_str());
}

// Counts what the cache asks of its loader.
class CountingLoader : public IconLoader {
 public:
  // Each successful load gives a new handle built from a running number and the width: the first
  // load at 16 gives 16001, the second at 32 gives 32002. The name "missing" gives 0, the failure
  // value.
  IconHandle LoadIcon(const String& name, int width, int height) override {
    ++loads;
    if (name == L"missing") return 0;
    return ++next + static_cast<IconHandle>(width * 1000 + height * 0);
  }
  void DestroyIcon(IconHandle) override { ++destroyed; }
  // The bitmap handle is the icon handle plus one, which lets the test see which icon a menu
  // picture was made from.
  BitmapHandle MakeMenuBitmap(IconHandle icon, int, int) override {
    ++bitmaps;
    return icon + 1;
  }
  void DeleteBitmap(BitmapHandle) override { ++deleted; }

  int loads = 0, destroyed = 0, bitmaps = 0, deleted = 0;
  IconHandle next = 0;
};

TEST(IconCacheTest, LoadsEachNameAndSizeOnce) {
  CountingLoader loader;
  {
    // The inner block ends the cache's life before the release counts are read, while the loader,
    // declared outside, outlives it.
    IconCache cache(loader);
    const IconHandle small = cache.GetIcon(L"icons/common.ico", 16, 16);
    EXPECT_NE(small, 0u);
    EXPECT_EQ(cache.GetIcon(L"icons/common.ico", 16, 16), small);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_NE(cache.GetIcon(L"icons/common.ico", 32, 32), small);
    EXPECT_EQ(loader.loads, 2);
    // A failed name is not tried again.
    EXPECT_EQ(cache.GetIcon(L"missing", 16, 16), 0u);
    EXPECT_EQ(cache.GetIcon(L"missing", 16, 16), 0u);
    // The three loads are the 16 and 32 sizes of the common icon and the one failed attempt, which
    // is remembered too.
    EXPECT_EQ(loader.loads, 3);
    // Menu pictures come from the cached icon, once; none without an icon.
    const BitmapHandle bitmap = cache.GetMenuBitmap(L"icons/common.ico", 16, 16);
    EXPECT_EQ(bitmap, small + 1);
    EXPECT_EQ(cache.GetMenuBitmap(L"icons/common.ico", 16, 16), bitmap);
    EXPECT_EQ(cache.GetMenuBitmap(L"missing", 16, 16), 0u);
    EXPECT_EQ(loader.bitmaps, 1);
    EXPECT_EQ(loader.loads, 3);
  }
  // Two icons were really loaded, so two are destroyed; the failed handle 0 is not passed on for
  // release.
  EXPECT_EQ(loader.destroyed, 2);
  EXPECT_EQ(loader.deleted, 1);
}

// Builds an icon file: a 6-byte header, one 16-byte entry per image, then the image data in the
// same order. Numbers are written low byte first.
std::string IconFileOf(const std::vector<std::pair<int, std::string>>& images) {
  std::string file;
  auto le = [&file](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  le(0, 2);
  le(1, 2);
  le(static_cast<std::uint32_t>(images.size()), 2);
  // Data starts right behind the entries: with three images that is 6 + 16 * 3 = 54. Each entry
  // then moves the offset on by its own data size.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, data] : images) {
    // Width and height have one byte each, so 256 does not fit and is written as 0.
    file.push_back(static_cast<char>(size == 256 ? 0 : size));
    file.push_back(static_cast<char>(size == 256 ? 0 : size));
    le(0, 2);
    le(1, 2);
    le(32, 2);
    le(static_cast<std::uint32_t>(data.size()), 4);
    le(offset, 4);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& image : images) file += image.second;
  return file;
}

TEST(IconFileTest, PicksTheNearestImage) {
  const std::string png16 = std::string("\x89PNG\r\n\x1a\n", 8) + "sixteen";
  const std::string png48 = std::string("\x89PNG\r\n\x1a\n", 8) + "forty-eight";
  const std::string dib32 = "bitmap-thirty-two";
  const std::string file = IconFileOf({{16, png16}, {32, dib32}, {48, png48}});
  std::string image;
  ASSERT_TRUE(zm::utils::PickIconImage(file, 16, 16, image));
  EXPECT_EQ(image, png16);
  // 44 is 4 away from 48 and 12 away from 32, so the 48 image wins. A wish beyond the largest
  // size, such as 256, also ends at 48.
  ASSERT_TRUE(zm::utils::PickIconImage(file, 44, 44, image));
  EXPECT_EQ(image, png48);
  ASSERT_TRUE(zm::utils::PickIconImage(file, 256, 256, image));
  EXPECT_EQ(image, png48);
  // Equally near: the larger one.
  ASSERT_TRUE(zm::utils::PickIconImage(file, 24, 24, image));
  // A PNG image is returned as its bare bytes, but a bitmap image comes back wrapped as an icon
  // file with that single image. The size 24 is 8 away from both 16 and 32.
  EXPECT_EQ(image, IconFileOf({{32, dib32}}));
  EXPECT_FALSE(zm::utils::PickIconImage("not an icon", 16, 16, image));
  // The 48 image is stored last, so cutting three bytes makes its entry reach past the end of the
  // file, and the pick is refused.
  EXPECT_FALSE(zm::utils::PickIconImage(file.substr(0, file.size() - 3), 48, 48, image));

  // The built-in icons carry the sizes the views use.
  const zm::platform::Resource common = zm::platform::FindResource("icons/common.ico");
  ASSERT_TRUE(zm::utils::PickIconImage(common.Text(), kSmallIconSize, kSmallIconSize, image));
  EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
}

}  // namespace
