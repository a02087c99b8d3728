#include <gtest/gtest.h>

#include <string>

#include "Base/Http/HttpBody.h"

namespace zm::http {
namespace {

TEST(HttpBodyTest, AnnouncedLengthsReserveLittleAndTheLimitHolds) {
  HttpBody body(10);
  body.Begin(4000000000ull);  // a hostile announcement allocates nothing big
  EXPECT_EQ(nullptr, body.Data());
  EXPECT_TRUE(body.Append("abcdef", 6));
  EXPECT_FALSE(body.Append("ghijk", 5));  // would pass the limit: nothing taken
  EXPECT_EQ(6u, body.Size());
  EXPECT_FALSE(body.AppendTruncated("ghijk", 5));
  EXPECT_EQ(std::string("abcdefghij"), std::string(body.Data(), static_cast<std::size_t>(body.Size())));
  EXPECT_TRUE(body.Append(nullptr, 0));
  EXPECT_FALSE(body.Append(nullptr, 1));
  body.Begin(0);
  EXPECT_EQ(0u, body.Size());
}

}  // namespace
}  // namespace zm::http
