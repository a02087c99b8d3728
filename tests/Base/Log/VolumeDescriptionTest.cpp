/*
 * Pins the log text for an archive's volumes: nothing for none, the full path for one, and the
 * folder plus file names for several.
 */
#include "Base/Log/VolumeDescription.h"

#include <gtest/gtest.h>

namespace zm::archive {
namespace {

TEST(VolumeDescriptionTest, NamesOneVolumeByPathAndSeveralByFolderAndNames) {
  EXPECT_EQ(DescribeVolumes({}), L"");
  EXPECT_EQ(DescribeVolumes({L"/game/patch/a.7z"}), L"/game/patch/a.7z; ");
  EXPECT_EQ(DescribeVolumes({L"/game/patch/a.7z.001", L"/game/patch/a.7z.002"}),
            L"multivolume archive, path: /game/patch, volumes: a.7z.001; a.7z.002; ");
}

}  // namespace
}  // namespace zm::archive
