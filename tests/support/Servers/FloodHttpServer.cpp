/*
 * Runs Serve for an accepted socket: it reads one request head, sends a 200 whatever was asked,
 * then repeats a block of filler markup until the size is reached or a write fails. The listener's
 * handler holds a plain pointer to Impl, so listening starts after size and announced are set and
 * stops before Impl goes.
 */
#include "support/Servers/FloodHttpServer.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "support/Servers/LoopbackListener.h"

namespace zm::testing {

namespace asio = boost::asio;

struct FloodHttpServer::Impl {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> announced;
  std::atomic<int> requests{0};
  LoopbackListener listener;

  void Serve(LoopbackListener::Socket socket) {
    ++requests;
    boost::system::error_code ec;
    asio::streambuf request;
    asio::read_until(socket, request, "\r\n\r\n", ec);
    if (ec) return;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    // Independent of size, so the announced length may be false on purpose.
    if (announced) head += "Content-Length: " + std::to_string(*announced) + "\r\n";
    head += "\r\n";
    asio::write(socket, asio::buffer(head), ec);
    // Markup that never closes: whatever part of it a client keeps is no answer.
    std::string block = "<patch>";
    while (block.size() < (64u << 10)) block += "<file><name>flood</name></file>";
    // The block is 65541 bytes, so a size of 100000 goes out as 65541 and then 34459; a size of 0
    // sends the head alone.
    std::uint64_t left = size;
    while (!ec && left > 0) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      asio::write(socket, asio::buffer(block.data(), count), ec);
      left -= count;
    }
    socket.shutdown(LoopbackListener::Socket::shutdown_send, ec);
  }
};

FloodHttpServer::FloodHttpServer(std::uint64_t size, std::optional<std::uint64_t> announced)
    : impl_(std::make_unique<Impl>()) {
  impl_->size = size;
  impl_->announced = announced;
  Impl* impl = impl_.get();
  impl_->listener.Start(0, [impl](LoopbackListener::Socket socket) { impl->Serve(std::move(socket)); });
}

FloodHttpServer::~FloodHttpServer() { impl_->listener.Stop(); }

std::string FloodHttpServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(impl_->listener.Port()) + target;
}

int FloodHttpServer::Requests() const { return impl_->requests.load(); }

}  // namespace zm::testing
