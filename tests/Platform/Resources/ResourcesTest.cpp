/*
 * Checks lookup by name in the built-in resources and how a table registered later overrides them.
 */
#include "Platform/Resources/Resources.h"

#include <gtest/gtest.h>

namespace zm::platform {
namespace {

TEST(ResourcesTest, BuiltInResourcesAreFoundWhateverTheCase) {
  const Resource chains = FindResource("SORVO/DATA/COMMON/CHAINS.XML");
  ASSERT_TRUE(chains);
  EXPECT_EQ(chains.Text().rfind("<?xml", 0), 0u);
  // A leading slash and backslashes are accepted as well.
  EXPECT_EQ(FindResource("/sorvo\\data\\common\\chains.xml").size, chains.size);
  EXPECT_FALSE(FindResource("sorvo/data/common/none.xml"));
}

TEST(ResourcesTest, LaterTablesWin) {
  static const unsigned char kText[] = "override";
  // The size leaves out the terminating null: 9 - 1 = 8 bytes.
  static const ResourceEntry kTable[] = {{"sorvo/data/common/launch.xml", kText, sizeof kText - 1}};
  const std::string before = FindResource("sorvo/data/common/launch.xml").Text();
  EXPECT_NE(before, "override");
  RegisterResources(kTable, 1);
  EXPECT_EQ(FindResource("Sorvo/Data/Common/Launch.xml").Text(), "override");
  // Takes the override out again, which also keeps it from reaching other tests.
  UnregisterResources(kTable);
  EXPECT_EQ(FindResource("sorvo/data/common/launch.xml").Text(), before);
}

}  // namespace
}  // namespace zm::platform
