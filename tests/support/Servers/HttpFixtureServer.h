#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for network tests. Each path gets
// an answer (status, headers, body or a file's contents, byte ranges,
// chunking, stalls and cut connections); every request is logged for the
// test to inspect. It runs on its own thread and stops with the object.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zm::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FixtureRequest {
  std::string method;
  // Path with query, as sent.
  std::string target;
  // As received, in order.
  HeaderList headers;
  // Chunked request bodies arrive decoded.
  std::string body;

  std::string Path() const;
  // The first header of that name, compared without case; empty when none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // Position among the received headers; -1 when absent.
  int HeaderIndex(const std::string& name) const;
};

struct FixtureResponse {
  int status = 200;
  // Sent as given, after the status line. A Content-Length given here
  // replaces the one the server would compute (to announce a wrong length).
  HeaderList headers;
  std::string body;
  // When set, the body is this file's contents, read when the request comes.
  std::string bodyFile;
  // Honour "Range: bytes=a-" and "bytes=a-b": 206 with Content-Range, or 416
  // when the start lies at or beyond the end.
  bool ranges = false;
  // Transfer-Encoding: chunked, in pieces of chunkSize bytes.
  bool chunked = false;
  std::size_t chunkSize = 1024;
  // No length: the body ends when the server closes the connection.
  bool closeDelimited = false;
  // Cues counted in bytes of the whole answer, head included:
  // send this many, then stay silent until the server stops.
  std::optional<std::size_t> stallAfter;
  // send this many, then close the connection.
  std::optional<std::size_t> cutAfter;

  static FixtureResponse Text(std::string body, int status = 200);
  // Reads the request and never answers.
  static FixtureResponse Silent();
};

class HttpFixtureServer {
 public:
  // Listens on an ephemeral port of 127.0.0.1. Clears the proxy settings of
  // the environment once, so that loopback requests go straight here.
  HttpFixtureServer();
  ~HttpFixtureServer();
  HttpFixtureServer(const HttpFixtureServer&) = delete;
  HttpFixtureServer& operator=(const HttpFixtureServer&) = delete;

  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" followed by target.
  std::string Url(const std::string& target) const;

  // The answer for every later request to path (the target without query).
  // Unknown paths get 404.
  void Answer(const std::string& path, FixtureResponse response);
  // The answer for the next request to path only, before the standing one;
  // answers given this way queue up in order.
  void AnswerOnce(const std::string& path, FixtureResponse response);

  std::vector<FixtureRequest> Requests() const;
  // Waits until at least count requests were read; false when they did not
  // come within a generous bound (a hung test fails instead of hanging).
  bool WaitForRequests(std::size_t count) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zm::testing
