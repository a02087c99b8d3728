/*
 * Runs an accept loop on one background thread, which also calls the accepted callback, so those
 * calls never overlap.
 */
#include "support/Servers/LoopbackListener.h"

#include <utility>

namespace zm::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

LoopbackListener::~LoopbackListener() { Stop(); }

void LoopbackListener::Start(std::uint16_t port, Accepted accepted) {
  accepted_ = std::move(accepted);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  // Read back from the socket, since port 0 lets the system choose.
  port_ = acceptor_.local_endpoint().port();
  pvt_Accept();
  thread_ = std::thread([this] { io_.run(); });
}

void LoopbackListener::Stop() {
  // The work guard keeps run() from returning by itself, so join would wait forever without this.
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackListener::pvt_Accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) accepted_(std::move(socket));
    pvt_Accept();
  });
}

}  // namespace zm::testing
