/*
 * Builds one exception from each row of a table covering the status, content length and libcurl
 * factories, then checks its text, its two codes and its empty source position. Each is then
 * cloned through the general alert interface and compared again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Base/Http/HttpException.h"

namespace zm::http {
namespace {

TEST(HttpExceptionTest, MadeExceptions) {
  const struct {
    // The row owns its exception, and a unique_ptr cannot be copied, so the loop has to take each
    // row by reference.
    std::unique_ptr<http_exception> made;
    const wchar_t* message;
    std::int32_t curlCode;
    std::int32_t statusCode;
  } cases[] = {
      {MakeStatusException(404), L"Unexpected http server response code(404).", 0, 404},
      {MakeContentLengthException(1000, 100, 50, 206),
       L"Invalid content length. full_size: 1000.000000, requested_size: 100.000000, content_len: 50.000000", 0, 206},
      {MakeContentLengthException(5368709120, 0, -1, 206),
       L"Invalid content length. full_size: 5368709120.000000, requested_size: 0.000000, content_len: -1.000000", 0,
       206},
      {MakeCurlException(7, "Couldn't connect"), L"Inner libCurl error(7): \"Couldn't connect\".", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const http_exception& e = *c.made;
    EXPECT_STREQ(e.What(), L"http request error");
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.Category(), Alert::kCategoryError);
    EXPECT_EQ(e.GetCurlCode(), c.curlCode);
    EXPECT_EQ(e.GetStatusCode(), c.statusCode);
    EXPECT_STREQ(e.GetFile(), L"");
    EXPECT_STREQ(e.GetFunction(), L"");
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetContext(), nullptr);

    const AlertPtr copy = e.Clone();
    // Clone hands back the general pointer type; the cast gives null if the copy lost its derived
    // type, and with it both codes.
    const auto* same = dynamic_cast<const http_exception*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Message(), c.message);
    EXPECT_EQ(same->GetCurlCode(), c.curlCode);
    EXPECT_EQ(same->GetStatusCode(), c.statusCode);
  }
}

}  // namespace
}  // namespace zm::http
