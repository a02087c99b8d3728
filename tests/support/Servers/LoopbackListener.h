#pragma once

#include <boost/asio.hpp>

#include <cstdint>
#include <functional>
#include <thread>

namespace zm::testing {

// A listening socket on 127.0.0.1 with a thread of its own that serves it:
// the common ground of the loopback test servers.
class LoopbackListener {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using Accepted = std::function<void(Socket)>;

  LoopbackListener() = default;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // Listens on the port (0: any free one) and hands every connection to
  // accepted, on the listener's thread.
  void Start(std::uint16_t port, Accepted accepted);
  // Ends the thread; handlers still pending are dropped with the listener.
  void Stop();

  std::uint16_t Port() const { return port_; }

 private:
  void pvt_Accept();

  // Declared first so that it is destroyed last: pending handlers own the
  // connections and their sockets.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  Accepted accepted_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace zm::testing
