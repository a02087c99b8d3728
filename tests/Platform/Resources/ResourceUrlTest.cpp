#include "Platform/Resources/ResourceUrl.h"

#include <gtest/gtest.h>

namespace zm::platform {
namespace {

// Scheme and type match in any case, the type may be absent, and query and fragment are cut off.
// An empty module or an empty name is refused.
TEST(ResourceUrlTest, TheNameIsThePathAfterTheModuleAndType) {
  const struct {
    const char* url;
    const char* name;  // null: not one of our resources
  } cases[] = {
      {"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml", "global/data/localized/launcher_res.xml"},
      {"RES://SorvoLauncher.exe/HTM/sorvo/html/localized/en/launcher.htm", "sorvo/html/localized/en/launcher.htm"},
      {"res://VelmoraGameUpdater/page.htm", "page.htm"},
      {"res://SorvoLauncher/htm/page.htm?x=1#top", "page.htm"},
      {"res://SorvoLauncher/htm/", nullptr},
      {"res://SorvoLauncher", nullptr},
      {"res:///page.htm", nullptr},
      {"https://example.org/page.htm", nullptr},
  };
  for (const auto& c : cases) {
    // The preset text shows that a refused address leaves the output alone.
    std::string name = "unchanged";
    EXPECT_EQ(ResourceNameFromUrl(c.url, name), c.name != nullptr) << c.url;
    EXPECT_EQ(name, c.name ? c.name : "unchanged") << c.url;
  }
}

TEST(ResourceUrlTest, TheLocalisationTableIsServedByItsAddress) {
  const Resource table = FindResourceByUrl("res://SorvoLauncher/htm/global/data/localized/launcher_res.xml");
  ASSERT_TRUE(table);
  // The upper-case name must reach the same data as the lower-case address.
  EXPECT_EQ(table.data, FindResource("GLOBAL/DATA/LOCALIZED/LAUNCHER_RES.XML").data);
  EXPECT_FALSE(FindResourceByUrl("res://SorvoLauncher/htm/global/data/localized/none.xml"));
}

}  // namespace
}  // namespace zm::platform
