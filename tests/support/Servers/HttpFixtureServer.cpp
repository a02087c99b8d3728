#include "support/Servers/HttpFixtureServer.h"

#include "support/Servers/LoopbackListener.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace zm::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request body above 64 MiB fails the read, so its connection closes with no answer and no log
// entry.
constexpr std::uint64_t kRequestBodyLimit = 64u << 20;

bool SameName(const std::string& a, const std::string& b) { return beast::iequals(a, b); }

// The first match wins. The pointer leads into headers, so it is good only until that list
// changes.
const HeaderList::value_type* FindHeader(const HeaderList& headers, const std::string& name) {
  for (const auto& header : headers)
    if (SameName(header.first, name)) return &header;
  return nullptr;
}

// Clients in this process that heed proxy variables would otherwise send loopback requests to a
// proxy. The change is made once and outlives the server.
void ClearProxyEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
  });
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("fixture body file missing: " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// "bytes=a-" or "bytes=a-b"; anything else is no range.
bool ParseRange(const std::string& value, std::uint64_t& first, std::optional<std::uint64_t>& last) {
  // "bytes=5-9" gives first 5 and last 9, "bytes=5-" leaves last empty. The suffix form "bytes=-5"
  // is refused, and the caller then sends the whole body.
  const std::string prefix = "bytes=";
  if (value.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t dash = value.find('-', prefix.size());
  if (dash == std::string::npos || dash == prefix.size()) return false;
  try {
    first = std::stoull(value.substr(prefix.size(), dash - prefix.size()));
    if (dash + 1 < value.size()) last = std::stoull(value.substr(dash + 1));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

struct RenderedAnswer {
  std::string bytes;
  bool keepAlive = true;
};

// Builds the complete answer, head and body, as one byte string, so that the connection can cut or
// stall it at an exact byte. Throws when the body file cannot be opened.
RenderedAnswer Render(const FixtureRequest& request, bool requestKeepAlive, const FixtureResponse& answer) {
  std::string body = answer.bodyFile.empty() ? answer.body : ReadWholeFile(answer.bodyFile);
  int status = answer.status;
  HeaderList headers = answer.headers;

  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  if (answer.ranges && ParseRange(request.Header("Range"), first, last)) {
    const std::uint64_t size = body.size();
    // An empty body always lands here, which keeps size - 1 below from wrapping around.
    if (first >= size) {
      status = 416;
      headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      body.clear();
    } else {
      // A last byte past the end is clamped: for a body of 10 bytes, "bytes=4-99" gives end 9,
      // "bytes 4-9/10" and 6 bytes.
      const std::uint64_t end = last && *last < size ? *last : size - 1;
      status = 206;
      headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" + std::to_string(size));
      body = body.substr(first, end - first + 1);
    }
  }
  if (answer.ranges) headers.emplace_back("Accept-Ranges", "bytes");

  const bool bodyless = status == 204 || status == 304;
  RenderedAnswer out;
  out.keepAlive = requestKeepAlive && !answer.closeDelimited;
  // A scripted Connection header can end the connection but cannot keep one open that the client
  // or closeDelimited ends.
  if (const auto* connection = FindHeader(headers, "Connection"))
    out.keepAlive = out.keepAlive && !SameName(connection->second, "close");

  std::string& bytes = out.bytes;
  bytes = "HTTP/1.1 " + std::to_string(status) + " " +
          std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
  // Scripted headers go out as they stand. A scripted Content-Length suppresses the computed one
  // below, so a test can announce a length that differs from the body.
  for (const auto& header : headers) bytes += header.first + ": " + header.second + "\r\n";
  if (answer.chunked)
    bytes += "Transfer-Encoding: chunked\r\n";
  else if (answer.closeDelimited)
    bytes += "Connection: close\r\n";
  else if (!bodyless && !FindHeader(headers, "Content-Length"))
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "\r\n";

  // A HEAD answer keeps the headers of the full answer, its Content-Length included, and leaves
  // out only the body.
  if (request.method == "HEAD" || bodyless) return out;
  if (!answer.chunked) {
    bytes += body;
    return out;
  }
  // A chunk size of 0 becomes 1, or the loop would never advance. A body of 10 bytes in pieces of
  // 4 goes out as chunks of 4, 4 and 2, then the closing zero chunk; sizes are written in hex.
  const std::size_t piece = answer.chunkSize ? answer.chunkSize : 1;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string chunk = body.substr(at, piece);
    std::ostringstream size;
    size << std::hex << chunk.size();
    bytes += size.str() + "\r\n" + chunk + "\r\n";
  }
  bytes += "0\r\n\r\n";
  return out;
}

}  // namespace

// "/a?x=1" gives "/a"; without a query the whole target is the path. Scripts are looked up by this
// value.
std::string FixtureRequest::Path() const { return target.substr(0, target.find('?')); }

// A missing header and an empty one both give an empty string; HasHeader tells them apart.
std::string FixtureRequest::Header(const std::string& name) const {
  const auto* header = FindHeader(headers, name);
  return header ? header->second : std::string();
}

bool FixtureRequest::HasHeader(const std::string& name) const { return FindHeader(headers, name) != nullptr; }

// The position in the order received, for tests that compare header order; -1 when absent.
int FixtureRequest::HeaderIndex(const std::string& name) const {
  for (std::size_t i = 0; i < headers.size(); ++i)
    if (SameName(headers[i].first, name)) return static_cast<int>(i);
  return -1;
}

FixtureResponse FixtureResponse::Text(std::string body, int status) {
  FixtureResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The head is never empty, so a stall after 0 bytes always applies: the client sees an open
// connection and not one byte.
FixtureResponse FixtureResponse::Silent() {
  FixtureResponse response;
  response.stallAfter = 0;
  return response;
}

class Connection;

struct ServerCore {
  // Declared first so that it is destroyed last: pending handlers own the
  // connections and their sockets.
  LoopbackListener listener;
  // Stalled connections stay open here; touched on the server thread only.
  std::set<std::shared_ptr<Connection>> held;

  // Guards answers, onceAnswers and log, but not held.
  mutable std::mutex mutex;
  mutable std::condition_variable logged;
  std::map<std::string, FixtureResponse> answers;
  std::map<std::string, std::deque<FixtureResponse>> onceAnswers;
  std::vector<FixtureRequest> log;

  FixtureResponse AnswerFor(const FixtureRequest& request);
};

// Owned by its pending handlers: each captures a shared pointer, and once none is left and held
// has no entry, the connection and its socket go. It must therefore be created through
// make_shared.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerCore& server) : socket_(std::move(socket)), server_(server) {}

  void ReadRequest() {
    // A parser serves one message only, so each request gets a new one. buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kRequestBodyLimit);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
  }

 private:
  void OnHead(beast::error_code ec) {
    if (ec) return Close();
    // Such a client may hold its body back until it sees this interim answer, so it has to go out
    // before the body is read.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return OnRequest({});
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
  }

  void OnRequest(beast::error_code ec) {
    if (ec) return Close();
    const auto& message = parser_->get();
    FixtureRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = message.body();
    const bool keepAlive = message.keep_alive();

    FixtureResponse answer = server_.AnswerFor(request);
    RenderedAnswer rendered;
    try {
      rendered = Render(request, keepAlive, answer);
    } catch (const std::exception& e) {
      // A broken script shows up in the test as a server error, not a crash.
      answer = FixtureResponse::Text(e.what(), 500);
      rendered = Render(request, keepAlive, answer);
    }
    {
      // Logged before the answer is written, so a client that has its answer can count on the
      // request being in the log. Rendering stays outside the lock.
      std::lock_guard<std::mutex> lock(server_.mutex);
      server_.log.push_back(std::move(request));
    }
    server_.logged.notify_all();

    // Kept in a member because the asynchronous write needs the bytes until its handler runs.
    out_ = std::move(rendered.bytes);
    std::size_t send = out_.size();
    Next next = rendered.keepAlive ? Next::ReadAgain : Next::Close;
    // Both limits count from the first byte of the head, and the smaller one decides. Of 200
    // bytes, cut 120 and stall 50 sends 50 and holds; cut 50 and stall 120 sends 50 and closes. A
    // limit at or past the end changes nothing.
    if (answer.cutAfter && *answer.cutAfter < send) {
      send = *answer.cutAfter;
      next = Next::Close;
    }
    if (answer.stallAfter && *answer.stallAfter < send) {
      send = *answer.stallAfter;
      next = Next::Hold;
    }
    asio::async_write(socket_, asio::buffer(out_.data(), send),
                      [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        switch (next) {
                          case Next::ReadAgain: return self->ReadRequest();
                          // No handler is pending after this, so the entry in held is what keeps
                          // the socket open.
                          case Next::Hold: self->server_.held.insert(self); return;
                          case Next::Close: return self->Close();
                        }
                      });
  }

  void Close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  enum class Next { ReadAgain, Hold, Close };

  tcp::socket socket_;
  ServerCore& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string out_;
};

// One-time answers are used up first, in the order they were added; then the standing answer is
// copied, so it serves again. A used-up queue stays in the map, hence the check for empty.
FixtureResponse ServerCore::AnswerFor(const FixtureRequest& request) {
  std::lock_guard<std::mutex> lock(mutex);
  if (auto once = onceAnswers.find(request.Path()); once != onceAnswers.end() && !once->second.empty()) {
    FixtureResponse next = std::move(once->second.front());
    once->second.pop_front();
    return next;
  }
  const auto found = answers.find(request.Path());
  return found != answers.end() ? found->second : FixtureResponse::Text("not found", 404);
}

struct HttpFixtureServer::Impl : ServerCore {};

HttpFixtureServer::HttpFixtureServer() : impl_(std::make_unique<Impl>()) {
  ClearProxyEnvironment();
  // The first pending read takes over ownership of the connection when this temporary pointer
  // goes.
  impl_->listener.Start(0, [impl = impl_.get()](tcp::socket socket) {
    std::make_shared<Connection>(std::move(socket), *impl)->ReadRequest();
  });
}

HttpFixtureServer::~HttpFixtureServer() {
  // Stop comes first because held belongs to the server thread. The stalled sockets are then
  // released while the listener still exists.
  impl_->listener.Stop();
  impl_->held.clear();
}

std::uint16_t HttpFixtureServer::Port() const { return impl_->listener.Port(); }

std::string HttpFixtureServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

// Replaces the path's standing answer; one-time answers still queued for it go first.
void HttpFixtureServer::Answer(const std::string& path, FixtureResponse response) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->answers[path] = std::move(response);
}

void HttpFixtureServer::AnswerOnce(const std::string& path, FixtureResponse response) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->onceAnswers[path].push_back(std::move(response));
}

std::vector<FixtureRequest> HttpFixtureServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

// Counts from the server's start, not from this call, so requests already logged count too. Gives
// false if fewer have come after 30 seconds.
bool HttpFixtureServer::WaitForRequests(std::size_t count) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->logged.wait_for(lock, std::chrono::seconds(30), [&] { return impl_->log.size() >= count; });
}

}  // namespace zm::testing
