#pragma once
// The header lines every request of the HTTP clients must carry.

#include <gtest/gtest.h>

#include "support/Servers/HttpFixtureServer.h"

namespace zm::http {

inline void ExpectFixedHeaders(const testing::FixtureRequest& sent, const char* userAgent) {
  EXPECT_EQ(sent.Header("User-Agent"), userAgent);
  EXPECT_EQ(sent.Header("Content-Type"), "application/xml;charset=UTF-8");
  EXPECT_EQ(sent.Header("Accept"), "text/html, text/xml, text/*, */*");
  EXPECT_EQ(sent.Header("Connection"), "Keep-Alive");
  EXPECT_LT(sent.HeaderIndex("Content-Type"), sent.HeaderIndex("Accept"));
  EXPECT_LT(sent.HeaderIndex("Accept"), sent.HeaderIndex("Connection"));
}

}  // namespace zm::http
