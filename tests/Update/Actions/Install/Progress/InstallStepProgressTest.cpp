/*
 * Checks that progress is the mean of the slots' fractions by weight, and that unknown slots, too
 * large fractions and zero weights do not upset it.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "Update/Actions/Install/Progress/InstallStepProgress.h"

namespace zm {
namespace {

TEST(InstallStepProgressTest, WeightedFractionOfTheStep) {
  InstallStepProgress progress;
  EXPECT_EQ(progress.GetWeightedFraction(), 0.0f);
  const std::size_t decode = progress.AddSlot(200);
  const std::size_t checksum = progress.AddSlot(1);
  EXPECT_EQ(progress.GetWeightedFraction(), 0.0f);
  progress.SetFraction(decode, 0.5f);
  progress.SetFraction(checksum, 1.0f);
  // Weight 200 at 0.5 plus weight 1 at 1.0 makes 101 of 201.
  EXPECT_FLOAT_EQ(progress.GetWeightedFraction(), 101.0f / 201.0f);
  progress.SetMultiplier(201);
  EXPECT_FLOAT_EQ(progress.GetWeightedSteps(), 101.0f);
  progress.SetFraction(7, 1.0f);  // no such slot
  // Counts as 1.0; taken as it is, it would give 103 steps.
  progress.SetFraction(checksum, 3.0f);
  EXPECT_FLOAT_EQ(progress.GetWeightedSteps(), 101.0f);

  progress.Clear();
  EXPECT_EQ(progress.GetWeightedSteps(), 0.0f);
  progress.SetFraction(progress.AddSlot(0), 1.0f);  // weights of nothing
  EXPECT_EQ(progress.GetWeightedFraction(), 0.0f);
}

}  // namespace
}  // namespace zm
