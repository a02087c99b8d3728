/*
 * Pins down how a list of web seed addresses is multiplied so that each address appears once per
 * connection, and how a request path loses its query, the place where the added seed number
 * travels.
 */
#include <gtest/gtest.h>

#include "Engines/Torrent/WebSeedUrls.h"

namespace zm::ptp {
namespace {

using Urls = std::vector<std::string>;

TEST(WebSeedUrls, EachUrlOncePerConnection) {
  struct Case {
    std::int32_t connections;
    std::vector<String> urls;
    Urls expected;
  };
  // Zero, negative and single counts leave addresses unnumbered; above that, numbering starts at 1
  // and stops at 5, so 7 connections give five entries. An empty address yields nothing.
  const Case cases[] = {
      {0, {L"http://h/v.001"}, {"http://h/v.001"}},
      {-4, {L"http://h/v.001"}, {"http://h/v.001"}},
      {1, {L"http://h/a", L"http://h/b"}, {"http://h/a", "http://h/b"}},
      {3, {L"http://h/v.001"}, {"http://h/v.001?seed=1", "http://h/v.001?seed=2", "http://h/v.001?seed=3"}},
      {2, {L"http://h/v?x=1"}, {"http://h/v?x=1&seed=1", "http://h/v?x=1&seed=2"}},
      {7,
       {L"http://h/v"},
       {"http://h/v?seed=1", "http://h/v?seed=2", "http://h/v?seed=3", "http://h/v?seed=4", "http://h/v?seed=5"}},
      {2, {L"", L"http://h/\u00e9"}, {"http://h/\xC3\xA9?seed=1", "http://h/\xC3\xA9?seed=2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, MultiplyWebSeedUrls(c.urls, c.connections)) << c.connections;
}

TEST(WebSeedUrls, QueryIsCutOff) {
  const std::pair<std::string, std::string> cases[] = {
      {"/patch/vol.7z.001?seed=2", "/patch/vol.7z.001"},
      {"/patch/vol.7z.001", "/patch/vol.7z.001"},
      {"/v?x=1&seed=1", "/v"},
      {"?", ""},
  };
  for (auto [path, expected] : cases) {
    StripUrlQuery(path);
    EXPECT_EQ(expected, path);
  }
}

}  // namespace
}  // namespace zm::ptp
