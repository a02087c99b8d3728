#pragma once
// A loopback HTTP server whose every answer is a body of a given size, made
// up as it is sent: large answers cost the test no memory. It announces the
// real length, a false one or none (the body then ends with the connection),
// and stops sending as soon as the client hangs up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zm::testing {

class FloodHttpServer {
 public:
  // size bytes for every request; announced: the Content-Length sent, none
  // for an answer without one.
  FloodHttpServer(std::uint64_t size, std::optional<std::uint64_t> announced);
  ~FloodHttpServer();
  FloodHttpServer(const FloodHttpServer&) = delete;
  FloodHttpServer& operator=(const FloodHttpServer&) = delete;

  // "http://127.0.0.1:<port>" followed by target.
  std::string Url(const std::string& target) const;
  // Answers begun so far.
  int Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zm::testing
