/*
 * Answers HTTP/1.1 requests for a single file on a loopback port. The constructor opens the file,
 * binds the listener and starts the acceptor thread, which starts one thread for each connection;
 * that thread reads request heads and answers them in order until the peer, an error or
 * "Connection: close" ends it. The threads share one Impl: path, file and size are set before the
 * acceptor starts and only read afterwards, while sockets and connections grow under the lock. The
 * destructor relies on its order: acceptor first, then the connections, then the descriptors.
 */
#include "support/SendfileServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>
#include <vector>

namespace zm::bench {
namespace {

// send may take only part of the bytes, so the loop goes on from where it stopped; false means the
// connection can no longer be used.
bool SendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The value of a header line of the head, compared without case; empty when
// it is missing.
std::string HeaderValue(const std::string& head, const char* name) {
  // Starting at the first line break skips the request line. From here on, at points to the break
  // in front of the line to be examined, and the loop ends at the break that closes the head.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    const std::size_t colon = line.find(':');
    // strncasecmp looks only at the characters before the colon, so the end of name is checked
    // too: "Ran: x" matches the first three letters of "Range", but name[3] is 'g' and the line is
    // passed over.
    if (colon != std::string::npos && ::strncasecmp(line.c_str(), name, colon) == 0 && name[colon] == '\0') {
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    at = end;
  }
  return {};
}

}  // namespace

struct SendfileServer::Impl {
  std::string path;
  int file = -1;
  std::uint64_t size = 0;
  int listener = -1;
  int port = 0;
  std::thread acceptor;
  std::mutex lock;
  std::vector<int> sockets;
  std::vector<std::thread> connections;

  void Accept() {
    for (;;) {
      const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      // Shutting down the listener in the destructor makes accept4 fail, which is how this thread
      // ends.
      if (socket < 0) return;
      std::lock_guard<std::mutex> guard(lock);
      // The list owns the descriptor: Serve returns without closing it, and the destructor closes
      // it after joining the threads.
      sockets.push_back(socket);
      connections.emplace_back([this, socket] { Serve(socket); });
    }
  }

  void Serve(int socket) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      std::size_t endOfHead;
      // The buffer is searched before recv is called, because one read may already have brought in
      // the next request.
      while ((endOfHead = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      // The head keeps the line break of its last header line, which HeaderValue needs to find the
      // end of that line; the blank line is dropped from the buffer with it.
      const std::string head = buffer.substr(0, endOfHead + 2);
      buffer.erase(0, endOfHead + 4);
      if (!Answer(socket, head)) return;
    }
  }

  // Returns whether the connection stays open for another request: false after a failed send or
  // when the client asked to close.
  bool Answer(int socket, const std::string& head) {
    const std::size_t space = head.find(' ');
    const std::size_t target = head.find(' ', space + 1);
    const std::string method = head.substr(0, space);
    std::string requested = head.substr(space + 1, target - space - 1);
    requested = requested.substr(0, requested.find('?'));
    const bool close = ::strcasecmp(HeaderValue(head, "Connection").c_str(), "close") == 0;
    if (requested != path) {
      return SendAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") && !close;
    }
    std::uint64_t first = 0;
    std::uint64_t last = size - 1;
    bool ranged = false;
    const std::string range = HeaderValue(head, "Range");
    // With a file of 1000 bytes, "bytes=100-199" gives 100 to 199, "bytes=100-" keeps last at 999,
    // and "bytes=100-5000" is cut to 999. A start of 1000 lies behind last and gets 416.
    if (range.compare(0, 6, "bytes=") == 0) {
      char* end = nullptr;
      first = std::strtoull(range.c_str() + 6, &end, 10);
      if (end && *end == '-' && end[1] != '\0') last = std::min<std::uint64_t>(std::strtoull(end + 1, nullptr, 10), size - 1);
      ranged = true;
      if (first > last) {
        return SendAll(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                                   "\r\nContent-Length: 0\r\n\r\n") &&
               !close;
      }
    }
    // Both ends are inclusive, so 100 to 199 is 100 bytes.
    const std::uint64_t length = last - first + 1;
    std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                      std::to_string(last) + "/" + std::to_string(size) + "\r\n"
                                : std::string("HTTP/1.1 200 OK\r\n");
    answer += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    if (!SendAll(socket, answer)) return false;
    // HEAD gets the same header lines as a full answer, Content-Length included, but no body.
    if (method == "HEAD") return !close;
    off_t offset = static_cast<off_t>(first);
    std::uint64_t left = length;
    while (left > 0) {
      // sendfile advances offset itself and leaves the position of the shared descriptor alone, so
      // several connections can read the file at once. It may send less than asked, hence left.
      const ssize_t n = ::sendfile(socket, file, &offset, std::min<std::uint64_t>(left, 1u << 30));
      if (n <= 0) return false;
      left -= static_cast<std::uint64_t>(n);
    }
    return !close;
  }
};

SendfileServer::SendfileServer(const std::string& path, const std::string& file) : impl_(std::make_unique<Impl>()) {
  // A client that hangs up mid-answer must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  impl_->path = path;
  impl_->file = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (impl_->file < 0 || ::fstat(impl_->file, &info) != 0) throw std::runtime_error("cannot open " + file);
  impl_->size = static_cast<std::uint64_t>(info.st_size);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one; getsockname writes it back into
  // address.
  socklen_t length = sizeof address;
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  impl_->port = ntohs(address.sin_port);
  // Started last, so the thread finds every field set. It holds a plain pointer to Impl, which
  // stays valid because the destructor joins before impl_ is released.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->Accept(); });
}

SendfileServer::~SendfileServer() {
  ::shutdown(impl_->listener, SHUT_RDWR);
  // After this join no new socket or connection thread can appear, so the loops below see the
  // complete lists.
  impl_->acceptor.join();
  ::close(impl_->listener);
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Shutdown wakes threads blocked in recv or sendfile. Closing has to wait for the joins, or a
  // descriptor number could be reused while a thread still works with it.
  for (const int socket : impl_->sockets) ::shutdown(socket, SHUT_RDWR);
  for (std::thread& connection : impl_->connections) connection.join();
  for (const int socket : impl_->sockets) ::close(socket);
  ::close(impl_->file);
}

std::string SendfileServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + impl_->path;
}

int SendfileServer::Port() const { return impl_->port; }

}  // namespace zm::bench
