/*
 * Checks the progress figure derived from a torrent's state, its fraction and its parts per
 * million.
 */
#include <gtest/gtest.h>

#include "Engines/Torrent/TorrentProgress.h"

namespace zm::ptp {
namespace {

// Both checking states give 0 even at one half. A download with 3 ppm whose fraction is still 0
// gives 0.00001, so that it can be told from one that has nothing.
TEST(TorrentProgress, NothingWhileCheckingAndSomethingOnceAnyPartIsThere) {
  struct Case {
    std::int32_t state;
    float progress;
    std::int32_t ppm;
    float expected;
  };
  const Case cases[] = {
      {TORRENT_CHECKING_FILES, 0.5f, 500000, 0.0f},
      {TORRENT_QUEUED_FOR_CHECKING, 0.5f, 500000, 0.0f},
      {TORRENT_DOWNLOADING, 0.0f, 3, 0.00001f},
      {TORRENT_DOWNLOADING, 0.0f, 0, 0.0f},
      {TORRENT_DOWNLOADING, 0.25f, 250000, 0.25f},
      {TORRENT_CHECKING_RESUME_DATA, 0.0f, 0, 0.0f},
      {TORRENT_SEEDING, 1.0f, 1000000, 1.0f},
  };
  for (const Case& c : cases) {
    TorrentStatus status;
    status.state = c.state;
    status.progress = c.progress;
    status.progressPpm = c.ppm;
    // Exact float comparison works here because the expected values are the same float literals,
    // not results of arithmetic.
    EXPECT_EQ(c.expected, ProgressOf(status)) << c.state << " " << c.ppm;
  }
}

}  // namespace
}  // namespace zm::ptp
