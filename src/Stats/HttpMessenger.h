#pragma once
// Sends each event as one HTTP GET on a worker thread of its own, in the
// order given. Events wait in memory until the base URL is known. A request
// is tried up to five times at once; when all five fail the messenger stops
// for the rest of the run. At destruction pending events are still sent,
// but a transfer is abandoned once the shutdown has taken more than two
// whole seconds, so exit is never held up for long.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Base/Threads/Stopwatch.h"
#include "Stats/Messenger.h"

namespace stats {

class HttpMessenger : public IMessenger {
 public:
  static constexpr int kAttempts = 5;
  static constexpr std::uint32_t kShutdownGraceSeconds = 2;

  HttpMessenger();
  ~HttpMessenger() override;

  // Trailing slashes become exactly one.
  void SetBaseUrl(const std::string& url) override;
  void Send(const std::string& suffix) override;

 private:
  class Transfer;

  void pvt_Post(const std::string& url);
  void pvt_RunJob(const std::string& url);
  bool pvt_IsShutdownOverdue();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread worker_;
  std::recursive_mutex lock_;
  std::string baseUrl_;
  std::deque<std::string> queue_;
  zm::utils::Stopwatch shutdown_;
};

}  // namespace stats
