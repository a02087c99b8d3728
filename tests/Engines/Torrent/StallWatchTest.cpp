/*
 * Checks a watch that reports a stall once, when a transfer that is able to receive has got no
 * data for the whole time-out; the caller passes in the clock.
 */
#include <gtest/gtest.h>

#include "Engines/Torrent/StallWatch.h"

namespace zm::ptp {
namespace {

// Ten units after the start at 100 the stall is due; at 200 it is not reported a second time.
TEST(StallWatch, ReportsOnceAfterTheTimeOutWithoutData) {
  StallWatch watch;
  EXPECT_FALSE(watch.Update(100, 0, true, 10));
  EXPECT_FALSE(watch.Update(109, 0, true, 10));
  EXPECT_TRUE(watch.Update(110, 0, true, 10));
  EXPECT_FALSE(watch.Update(200, 0, true, 10));
}

// The byte count changes at 108, so 117 is nine units into the new wait and 118 the tenth.
TEST(StallWatch, DataRestartsTheWait) {
  StallWatch watch;
  watch.Update(100, 0, true, 10);
  EXPECT_FALSE(watch.Update(108, 5, true, 10));
  EXPECT_FALSE(watch.Update(117, 5, true, 10));
  EXPECT_TRUE(watch.Update(118, 5, true, 10));
}

// The wait runs from 500, the last update that could not receive: 505 is five units in and 510
// ten.
TEST(StallWatch, TimeWhileItCannotReceiveDoesNotCount) {
  StallWatch watch;
  watch.Update(100, 0, false, 10);
  EXPECT_FALSE(watch.Update(500, 0, false, 10));
  EXPECT_FALSE(watch.Update(505, 0, true, 10));
  EXPECT_TRUE(watch.Update(510, 0, true, 10));
}

// A clock that falls from 4000000 to 3 starts a new wait at 3, which ends at 13. A time-out of 0
// turns the watch off.
TEST(StallWatch, ClockGoingBackRestartsAndZeroNeverReports) {
  StallWatch wrapped;
  wrapped.Update(4000000, 0, true, 10);
  EXPECT_FALSE(wrapped.Update(3, 0, true, 10));
  EXPECT_TRUE(wrapped.Update(13, 0, true, 10));

  StallWatch off;
  off.Update(0, 0, true, 0);
  EXPECT_FALSE(off.Update(1000000, 0, true, 0));
}

}  // namespace
}  // namespace zm::ptp
