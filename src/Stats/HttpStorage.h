#pragma once
// Posts each document to its base URL on a thread of its own; the outcome is
// not looked at and a failed post is not repeated. Dropping the store waits
// for its posts, but abandons one still running once more than two whole
// seconds have passed, so neither a new document nor exit waits for long.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Http/Request.h"
#include "Base/Text/String.h"
#include "Base/Threads/Stopwatch.h"
#include "Stats/StatisticStorage.h"

namespace stats {

class HttpStorage : public IStatisticStorage {
 public:
  static constexpr const char* kUserAgent = "zm::http::CurlRequest 1.0";
  static constexpr std::int32_t kTimeoutSeconds = 60;
  static constexpr std::uint32_t kCloseGraceSeconds = 2;

  explicit HttpStorage(const std::string& url);
  ~HttpStorage();
  HttpStorage(const HttpStorage&) = delete;
  HttpStorage& operator=(const HttpStorage&) = delete;

  bool Store(const std::string& text) override;
  // False without sending when the base URL is empty. A POST sends the
  // body; any other verb is a GET without one. Throws SysException when no
  // thread can be made.
  bool HttpSend(zm::http::INET_VERB verb, const zm::String& body);

 private:
  class Transfer;

  bool pvt_IsCloseOverdue();

  zm::String baseUrl_;
  std::vector<std::thread> requests_;
  std::mutex lock_;
  zm::utils::Stopwatch closing_;
};

}  // namespace stats
