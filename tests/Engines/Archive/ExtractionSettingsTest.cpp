#include "Engines/Archive/ExtractionSettings.h"

#include <gtest/gtest.h>

#include "Base/Files/DriveType.h"

namespace zm::archive {
namespace {

TEST(ExtractionSettingsTest, AskForTheThreadCountOnce) {
  int reads = 0;
  ResetExtractionSettingsForTesting();
  utils::SetMaxConcurrencySettings({[&reads] { return ++reads, 1; }, [] { return 1; }});
  const ExtractConfig& first = GetExtractionSettings();
  const ExtractConfig& second = GetExtractionSettings();
  utils::SetMaxConcurrencySettings({});
  ResetExtractionSettingsForTesting();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.threadCount, 1);
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace zm::archive
