/*
 * Checks how a zero-based request number maps to a source index and a one-based attempt: n = 1000
 * gives (1000 - 5) / 2 + 1 = 498, with remainder 1 meaning the second attempt.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Update/Actions/Download/DownloadAttempts.h"

namespace {

TEST(DownloadAttemptsTest, FiveOnTheFirstSourceThenTwoOnEachOther) {
  struct Case {
    int n;
    int index;
    int attempt;
  };
  const std::vector<Case> cases{{0, 0, 1}, {4, 0, 5}, {5, 1, 1}, {6, 1, 2},
                                {7, 2, 1}, {8, 2, 2}, {9, 3, 1}, {1000, 498, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, GetUrlIndex(c.n)) << c.n;
    EXPECT_EQ(c.attempt, GetUrlAttempt(c.n)) << c.n;
    EXPECT_EQ(c.n + 1, GetTotalAttempt(c.n)) << c.n;
  }
  // k sources give 5 + 2 (k - 1) requests: the first n whose source is the
  // (k+1)th.
  for (int sources = 1; sources <= 4; ++sources) {
    // With two sources the loop stops at 7.
    int n = 0;
    while (GetUrlIndex(n) < sources) ++n;
    EXPECT_EQ(5 + 2 * (sources - 1), n) << sources;
  }
}

}  // namespace
