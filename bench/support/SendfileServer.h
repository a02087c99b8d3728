#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that serves one file with byte ranges
// and keep-alive straight from the page cache (sendfile), so that the web
// seed is never what a benchmark measures.

#include <cstdint>
#include <memory>
#include <string>

namespace zm::bench {

class SendfileServer {
 public:
  // Serves file under path; any other path gets 404.
  SendfileServer(const std::string& path, const std::string& file);
  ~SendfileServer();
  SendfileServer(const SendfileServer&) = delete;
  SendfileServer& operator=(const SendfileServer&) = delete;

  // "http://127.0.0.1:<port><path>".
  std::string Url() const;
  int Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zm::bench
