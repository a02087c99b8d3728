/*
 * Runs a small HTTP/1.1 server for tests that describes and delivers updates of a demo game. The
 * listener hands over each accepted socket, and a Connection then loops through reading a request,
 * logging it, having Prepare build the reply, and writing that reply in chunks. Prepare asks Route
 * what to answer; Route tries the test's override first, then the update XML built by Answer, then
 * files of the data folder. Settings and the request log are shared with the test's thread under
 * one mutex. The data pointer and the latest version must be set before the listener starts, and
 * the listener must stop before held connections are released.
 */
#include "support/Servers/UpdateService.h"

#include "support/Game/ArchiveBuilder.h"
#include "support/Servers/LoopbackListener.h"
#include "support/Servers/TorrentSwarm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace zm::testing {
// Named, not anonymous: ServiceCore, the base of UpdateService::Impl, holds
// these types.
namespace service_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// Upper bound for one body write, so a large volume is read and sent piece by piece instead of
// being loaded whole.
constexpr std::size_t kChunk = 256 * 1024;

// Returns -1 for a character that is no hex digit, which PercentDecode uses as its test for a
// valid escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed or truncated escapes stay as they are, and "+" is not turned into a space. "%41" gives
// 4 * 16 + 1 = 65, the letter A, while "%4" at the end of the text is copied unchanged.
std::string PercentDecode(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%41" i is 0 and i + 2 is 2, below the size of 3.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The value of name in a query, not decoded; none when absent.
std::optional<std::string> RawQueryValue(const std::string& query, const std::string& name) {
  // The first pair with the name wins, and a name without "=" yields an empty string rather than
  // none. For "a=1&b=2" the pairs start at 0 and 4; at then becomes 8, past the size of 7, and the
  // loop ends.
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    at = end + 1;
  }
  return std::nullopt;
}

// Single quotes are not escaped, so attribute values built with this must be enclosed in double
// quotes.
std::string XmlText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A plain file name of the data folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
  // Route does not percent-decode the path, so "%2F" reaches this test, and the later file lookup,
  // as three ordinary characters.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// "bytes=a-b", "bytes=a-" and "bytes=-n" against a body of size bytes:
// [first, end). False when there is no usable single range.
bool ParseRange(const std::string& value, std::uint64_t size, std::uint64_t& first, std::uint64_t& end,
                bool& unsatisfiable) {
  // A true result with this flag set means the range was understood but selects no byte of the
  // body; Prepare turns that into a 416.
  unsatisfiable = false;
  const std::string prefix = "bytes=";
  // A comma means several ranges, which would need a multipart reply, so such a header is refused
  // here.
  if (value.compare(0, prefix.size(), prefix) != 0 || value.find(',') != std::string::npos) return false;
  const std::string bounds = value.substr(prefix.size());
  const std::size_t dash = bounds.find('-');
  if (dash == std::string::npos) return false;
  try {
    if (dash == 0) {
      const std::uint64_t suffix = std::stoull(bounds.substr(1));
      // The last n bytes: "bytes=-100" of 1000 gives [900, 1000). A suffix longer than the body is
      // capped at its size, so it selects the whole body instead of wrapping below zero.
      first = size - std::min(size, suffix);
      end = size;
    } else {
      first = std::stoull(bounds.substr(0, dash));
      // The header's last position is inclusive and end is exclusive, hence the + 1:
      // "bytes=200-299" gives [200, 300). An end beyond the body is cut to its size, and a missing
      // one means up to the end.
      end = dash + 1 < bounds.size() ? std::min<std::uint64_t>(std::stoull(bounds.substr(dash + 1)) + 1, size) : size;
    }
  } catch (const std::exception&) {
    return false;
  }
  // Also catches "bytes=-0", a reversed range such as "300-200", and any range of an empty body.
  if (first >= size || first >= end) unsatisfiable = true;
  return true;
}

// What a test can change while the service runs. ServiceCore::mutex guards it, as the test's
// thread writes while the service thread reads.
struct Settings {
  int latest = 1;
  // Three states: unset means the service's own page, an empty string leaves the element out of
  // the answer, and other text is used as the address.
  std::optional<std::string> dynamicContentUrl;
  bool torrents = true;
  int webSeedThreads = 1;
  bool preload = false;
  // Volume name to the number of replies still to be damaged; Prepare counts it down.
  std::map<std::string, int> damage;
  UpdateService::Override override;
};

// What one reply sends: the head, then the body from memory or from a
// file, up to a limit, and what the connection does afterwards.
struct Outgoing {
  // ReadAgain waits for another request on the same connection, Hold keeps the socket open in
  // silence, and Close ends it.
  enum class Next { ReadAgain, Hold, Close };

  std::string head;
  std::string memory;
  // Owned: the destructor closes it, which is why copying is disabled. While it is negative the
  // body comes from memory.
  int fd = -1;
  std::uint64_t fileOffset = 0;
  // Announced as Content-Length, even when fewer bytes are really sent because of HEAD, a cut or a
  // stall.
  std::uint64_t bodySize = 0;
  // A byte of the file to send changed.
  std::optional<std::uint64_t> flipAt;
  // Counts head and body bytes together, so a reply can end in the middle of its head.
  std::uint64_t limit = 0;
  Next next = Next::ReadAgain;

  Outgoing() = default;
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing() {
    if (fd >= 0) ::close(fd);
  }
};

class Connection;

}  // namespace service_detail

using namespace service_detail;

struct ServiceCore {
  // Declared first so that it is destroyed last: pending handlers own the
  // connections.
  LoopbackListener listener;
  // Stalled connections stay open here; touched on the service thread only.
  std::set<std::shared_ptr<Connection>> held;
  // Not owned; the UpdateService constructor sets it before the listener starts.
  const UpdateServiceData* data = nullptr;

  // Guards settings and log. It is not recursive, so code holding it must not call Answer, or an
  // override that calls back into the service. Mutable because const methods lock it too.
  mutable std::mutex mutex;
  Settings settings;
  std::vector<ServiceRequest> log;

  std::unique_ptr<Outgoing> Prepare(const ServiceRequest& request, bool keepAlive);
  ServiceReply Route(const ServiceRequest& request, std::string& damagedVolume);
  ServiceReply Answer(const std::string& query) const;
  std::string FileEntry(const std::string& archive, const std::string& volume) const;
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(listener.Port()) + target;
  }
};

namespace service_detail {

// One client connection. Nothing owns it permanently: the handler of the pending read or write
// holds a shared_ptr to it, and ServiceCore::held does so once it is stalled. It must therefore be
// created by make_shared before ReadRequest is called.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServiceCore& service) : socket_(std::move(socket)), service_(service) {}

  void ReadRequest() {
    // A Beast parser handles one message only, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(1u << 20);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
  }

 private:
  void OnRequest(beast::error_code ec) {
    // Reached as well when the client simply closes a kept-alive connection between two requests.
    if (ec) return Close();
    const auto& message = parser_->get();
    ServiceRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.range = std::string(message[http::field::range]);
    {
      // The lock covers only the log entry and is released before Prepare, which locks the same
      // mutex itself.
      std::lock_guard<std::mutex> lock(service_.mutex);
      service_.log.push_back(request);
    }
    out_ = service_.Prepare(request, message.keep_alive());
    sent_ = 0;
    WriteNext();
  }

  // Sends one chunk and is called again by its own completion handler until sent_ reaches the
  // limit. Head and body are never mixed in one chunk; the first body chunk starts when sent_
  // equals the head's size.
  void WriteNext() {
    const Outgoing& out = *out_;
    if (sent_ >= out.limit) return Finish();
    const std::uint64_t left = out.limit - sent_;
    if (sent_ < out.head.size()) {
      chunk_ = out.head.substr(sent_, std::min<std::uint64_t>(left, out.head.size() - sent_));
    } else {
      const std::uint64_t at = sent_ - out.head.size();
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      if (out.fd < 0) {
        chunk_ = out.memory.substr(at, count);
      } else {
        chunk_.resize(count);
        // Reads at an explicit position, so no file offset has to be tracked. A short read is
        // fine, because sent_ advances by what was written and the next call continues from there.
        const ssize_t got = ::pread(out.fd, chunk_.data(), count, static_cast<off_t>(out.fileOffset + at));
        // The file ended before the promised Content-Length or could not be read. The head is
        // already out, so closing is the only way left to signal failure.
        if (got <= 0) return Close();
        chunk_.resize(static_cast<std::size_t>(got));
        // flipAt is a position in the whole file, so the range's start and the bytes already sent
        // are taken off. With flipAt 500, a range from 400 and at 0, byte 100 of this chunk
        // changes.
        if (out.flipAt && *out.flipAt >= out.fileOffset + at && *out.flipAt < out.fileOffset + at + chunk_.size())
          chunk_[*out.flipAt - out.fileOffset - at] ^= 0x55;
      }
    }
    // The write only refers to chunk_, which must stay untouched until the handler runs; that is
    // why it is a member and why the handler holds the connection.
    asio::async_write(socket_, asio::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->Close();
      self->sent_ += n;
      self->WriteNext();
    });
  }

  void Finish() {
    // Copied out first because the reset destroys the reply, closing its file, before the
    // connection waits or is held.
    const Outgoing::Next next = out_->next;
    out_.reset();
    switch (next) {
      case Outgoing::Next::ReadAgain: return ReadRequest();
      // With no operation pending, this entry is the only thing that keeps the connection alive
      // and its socket open.
      case Outgoing::Next::Hold: service_.held.insert(shared_from_this()); return;
      case Outgoing::Next::Close: return Close();
    }
  }

  void Close() {
    // Errors are ignored because the peer may have gone already. No new operation follows, so the
    // connection is destroyed when its last handler lets go.
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  ServiceCore& service_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<Outgoing> out_;
  // Bytes of the current reply written so far, head included; compared with Outgoing::limit.
  std::uint64_t sent_ = 0;
  std::string chunk_;
};

}  // namespace service_detail

// Turns Route's answer into exact bytes: opens the file, applies the range and any pending damage,
// writes the head, then shortens the limit for a cut or a stall. Ranges apply to file replies
// only; a body from memory is sent whole.
std::unique_ptr<Outgoing> ServiceCore::Prepare(const ServiceRequest& request, bool keepAlive) {
  std::string damagedVolume;
  ServiceReply reply = Route(request, damagedVolume);
  auto out = std::make_unique<Outgoing>();
  int status = reply.status;
  std::string extraHeaders;
  if (!reply.file.empty()) {
    out->fd = ::open(reply.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (out->fd < 0 || ::fstat(out->fd, &info) != 0) {
      status = 500;
      out->memory = "cannot read " + reply.file.string();
      out->bodySize = out->memory.size();
    } else {
      const auto size = static_cast<std::uint64_t>(info.st_size);
      std::uint64_t first = 0;
      std::uint64_t end = size;
      bool unsatisfiable = false;
      extraHeaders += "Accept-Ranges: bytes\r\n";
      if (!request.range.empty() && ParseRange(request.range, size, first, end, unsatisfiable)) {
        if (unsatisfiable) {
          status = 416;
          // An empty range: the 416 carries no body, and the damage test below cannot match it.
          first = end = 0;
          extraHeaders += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        } else {
          status = 206;
          // Content-Range names the last byte inclusively, so [200, 300) of 1000 is written as
          // "200-299/1000".
          extraHeaders += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" +
                          std::to_string(size) + "\r\n";
        }
      }
      out->fileOffset = first;
      out->bodySize = end - first;
      // A damaged download: the byte in the middle of the volume, when this
      // reply carries it.
      if (!damagedVolume.empty() && size / 2 >= first && size / 2 < end) {
        std::lock_guard<std::mutex> lock(mutex);
        int& count = settings.damage[damagedVolume];
        if (count > 0) {
          --count;
          out->flipAt = size / 2;
        }
      }
    }
  } else {
    out->memory = std::move(reply.body);
    out->bodySize = out->memory.size();
  }
  // bodySize was taken before this, so a HEAD reply still announces the length a GET would have.
  if (request.method == "HEAD") out->memory.clear();

  out->next = keepAlive ? Outgoing::Next::ReadAgain : Outgoing::Next::Close;
  out->head = "HTTP/1.1 " + std::to_string(status) + " " +
              std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\nContent-Type: " +
              reply.contentType + "\r\nContent-Length: " + std::to_string(out->bodySize) + "\r\n" + extraHeaders +
              (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
  out->limit = out->head.size() + (request.method == "HEAD" ? 0 : out->bodySize);
  // A cut at or past the end of the answer has no effect. With a head of 150 bytes and a body of
  // 1000, a cut at 200 sends 50 body bytes and closes, while the head still promises 1000.
  if (reply.cutAfter && *reply.cutAfter < out->limit) {
    out->limit = *reply.cutAfter;
    out->next = Outgoing::Next::Close;
  }
  // Compared with the limit a cut may already have lowered, so whichever comes first wins, and the
  // cut wins a tie.
  if (reply.stallAfter && *reply.stallAfter < out->limit) {
    out->limit = *reply.stallAfter;
    out->next = Outgoing::Next::Hold;
  }
  return out;
}

// Decides the reply without opening files for sending. damagedVolume is filled in only for a
// volume from /files or /seeds, so torrents and repository files are never damaged.
ServiceReply ServiceCore::Route(const ServiceRequest& request, std::string& damagedVolume) {
  UpdateService::Override override;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Copied so that it runs without the lock; an override may then change settings or read the
    // log without deadlock.
    override = settings.override;
  }
  if (override) {
    if (std::optional<ServiceReply> reply = override(request)) return *reply;
  }
  const std::string path = request.Path();
  const auto underneath = [&path](const std::string& prefix) {
    return path.compare(0, prefix.size(), prefix) == 0 ? std::optional<std::string>(path.substr(prefix.size()))
                                                       : std::nullopt;
  };
  if (path == "/update") {
    const std::size_t question = request.target.find('?');
    return Answer(question == std::string::npos ? std::string() : request.target.substr(question + 1));
  }
  if (path == "/dynamic_content") {
    int latest = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      latest = settings.latest;
    }
    // The block the launcher page looks for before it shows news.
    ServiceReply page = ServiceReply::Text(
        "<div class=\"b-dinamic-background\"><div class=\"news\">The Sorvo demo game is at version " +
        DemoGame::VersionText(latest) + ".</div></div>");
    page.contentType = "text/html; charset=utf-8";
    return page;
  }
  std::optional<std::string> volume = underneath("/files/");
  if (!volume) volume = underneath("/seeds/");
  if (volume && IsPlainName(*volume) && fs::is_regular_file(data->VolumePath(*volume))) {
    ServiceReply reply;
    reply.contentType = "application/octet-stream";
    reply.file = data->VolumePath(*volume);
    damagedVolume = *volume;
    return reply;
  }
  const std::string suffix = ".torrent";
  if (std::optional<std::string> relative = underneath(UpdateService::RepositoryTarget());
      relative && data->Repository()) {
    if (std::optional<fs::path> file = data->Repository()->Find(*relative)) {
      ServiceReply reply;
      reply.contentType = "application/octet-stream";
      reply.file = *file;
      if (EndsWith(*relative, suffix)) {
        // The file beside it is its web seed, at this service's address.
        reply.file.clear();
        reply.contentType = "application/x-bittorrent";
        // The torrent is completed at serving time because the port is known only once the service
        // runs. "/repo/a.dll.torrent" gets the address of "/repo/a.dll" as its seed.
        reply.body = WithWebSeed(ReadFileBytes(*file), Url(path.substr(0, path.size() - suffix.size())));
      }
      return reply;
    }
  }
  // The size must exceed the suffix's, so ".torrent" alone, with no volume name before it, ends as
  // a 404.
  if (std::optional<std::string> torrent = underneath("/torrents/");
      torrent && IsPlainName(*torrent) && torrent->size() > suffix.size() && EndsWith(*torrent, suffix)) {
    const fs::path file = data->TorrentPath(torrent->substr(0, torrent->size() - suffix.size()));
    if (fs::is_regular_file(file)) {
      ServiceReply reply;
      reply.contentType = "application/x-bittorrent";
      reply.file = file;
      return reply;
    }
  }
  return ServiceReply::Text("not found", 404);
}

// Reads settings without locking: Answer, its caller, already holds the mutex, and locking it
// again would deadlock.
std::string ServiceCore::FileEntry(const std::string& archive, const std::string& volume) const {
  std::string entry = "    <file patchid=\"" + archive + "\"><name>" + volume + "</name><size>" +
                      std::to_string(fs::file_size(data->VolumePath(volume))) + "</size><http name=\"cdn1\">" +
                      Url("/files/" + volume) + "</http>";
  if (settings.torrents) {
    entry += "<torrent>" + Url("/torrents/" + volume + ".torrent") + "</torrent><web_seeds><url threads=\"" +
             std::to_string(settings.webSeedThreads) + "\">" + Url("/seeds/" + volume) + "</url></web_seeds>";
  }
  return entry + "</file>\r\n";
}

// Parses the parts and their versions, picks one target and at most one archive, and writes the
// XML. The lock is held throughout, so a setting changed meanwhile cannot give a mixed answer.
ServiceReply ServiceCore::Answer(const std::string& query) const {
  std::lock_guard<std::mutex> lock(mutex);
  const std::optional<std::string> protocol = RawQueryValue(query, "protocol_ver");
  const std::optional<std::string> targets = RawQueryValue(query, "target");
  if (!protocol || !targets || targets->empty()) return ServiceReply::Text("protocol_ver and target are required", 400);

  struct PartState {
    std::string name;
    std::string version;
    bool served = false;
    bool latest = true;
  };
  std::vector<PartState> parts;
  const std::vector<std::string>& served = DemoGame::Parts();
  // The list is split before decoding, so an encoded comma stays part of a name. targets is not
  // empty, so at least one part results and parts.front() below is valid.
  for (std::size_t at = 0; at <= targets->size();) {
    const std::size_t comma = std::min(targets->find(',', at), targets->size());
    const std::string rawName = targets->substr(at, comma - at);
    PartState part;
    part.name = PercentDecode(rawName);
    // Looked up by the raw name, since RawQueryValue compares undecoded text:
    // "target=client&client_ver=..." is found under "client_ver".
    part.version = PercentDecode(RawQueryValue(query, rawName + "_ver").value_or(std::string()));
    part.served = std::find(served.begin(), served.end(), part.name) != served.end();
    const int version = DemoGame::VersionNumber(part.version);
    // A served part whose version is not recognised has number 0, below any latest version
    // SetLatest allows, and so counts as outdated.
    part.latest = !part.served || version >= settings.latest;
    // A launcher of a version the data does not know stays as it is.
    if (part.name == UpdateServiceData::kLauncherPart && data->FindLauncherPatch())
      part.latest = version == 0 || version >= UpdateServiceData::kLauncherLatest;
    parts.push_back(part);
    at = comma + 1;
  }

  const auto outdated = std::find_if(parts.begin(), parts.end(), [](const PartState& part) { return !part.latest; });
  const auto firstServed = std::find_if(parts.begin(), parts.end(), [](const PartState& part) { return part.served; });
  // The first outdated part in query order; if there is none, the first part the game has; failing
  // that, the first one named.
  std::string target = outdated != parts.end() ? outdated->name
                       : firstServed != parts.end() ? firstServed->name
                                                     : parts.front().name;
  const ServedArchive* archive = nullptr;
  std::string versions;
  std::string section = "content";
  if (outdated != parts.end()) {
    const int from = DemoGame::VersionNumber(outdated->version);
    // Patches go one version at a time. With latest 3, a part at 1 gets the patch to 2 and must
    // ask again for 3; a part with number 0 gets the full files of 3 directly.
    archive = from > 0 ? data->FindPatch(target, from) : data->FindFullInstall(target, settings.latest);
    if (!archive) return ServiceReply::Text("no update for " + target + " " + outdated->version, 500);
    const std::string versionFrom = outdated->version.empty() ? std::string("unknown") : outdated->version;
    versions = "  <version_from>" + XmlText(versionFrom) + "</version_from><version_to>" +
               DemoGame::VersionText(from > 0 ? from + 1 : settings.latest) + "</version_to>\r\n";
  } else if (settings.preload && firstServed != parts.end()) {
    // The patch leading on from the offered latest version. When the data has none, archive stays
    // null and no section is written.
    archive = data->FindPatch(target, settings.latest);
    section = "preload";
  }

  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n  <parts>";
  for (const PartState& part : parts)
    xml += "<part name=\"" + XmlText(part.name) + "\" latest=\"" + (part.latest ? "1" : "0") + "\"/>";
  xml += "</parts>\r\n  <target>" + XmlText(target) + "</target>\r\n" + versions;
  const std::string dynamicContent = settings.dynamicContentUrl.value_or(Url("/dynamic_content"));
  if (!dynamicContent.empty()) xml += "  <dynamic_content>" + XmlText(dynamicContent) + "</dynamic_content>\r\n";
  if (data->Repository()) {
    xml += "  <reference_repository>" + XmlText(Url(UpdateService::RepositoryTarget())) +
           "</reference_repository>\r\n";
  }
  if (archive) {
    xml += "  <" + section + ">\r\n";
    for (const std::string& volume : archive->volumes) xml += FileEntry(archive->name, volume);
    xml += "  </" + section + ">\r\n";
  }
  ServiceReply reply = ServiceReply::Text(xml + "</patch>\r\n");
  reply.contentType = "text/xml; charset=utf-8";
  return reply;
}

struct UpdateService::Impl : ServiceCore {};

std::string ServiceRequest::Path() const { return target.substr(0, target.find('?')); }

// An absent name and an empty value both give an empty string.
std::string ServiceRequest::Query(const std::string& name) const {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return std::string();
  return PercentDecode(RawQueryValue(target.substr(question + 1), name).value_or(std::string()));
}

ServiceReply ServiceReply::Text(std::string body, int status) {
  ServiceReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

UpdateService::UpdateService(const UpdateServiceData& data, std::uint16_t port)
    : data_(data), impl_(std::make_unique<Impl>()) {
  // Set before Start, because the service thread may take a request as soon as the port is open.
  impl_->data = &data_;
  impl_->settings.latest = data_.Options().game.versions;
  impl_->listener.Start(port, [impl = impl_.get()](tcp::socket socket) {
    std::make_shared<Connection>(std::move(socket), *impl)->ReadRequest();
  });
}

UpdateService::~UpdateService() {
  // Stopping comes first: held has no lock and belongs to the service thread until that thread is
  // done with it.
  impl_->listener.Stop();
  impl_->held.clear();
}

std::uint16_t UpdateService::Port() const { return impl_->listener.Port(); }

std::string UpdateService::Url(const std::string& target) const { return impl_->Url(target); }

void UpdateService::SetLatest(int version) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // With three versions in the data, 0 becomes 1 and 9 becomes 3.
  impl_->settings.latest = std::clamp(version, 1, data_.Options().game.versions);
}

int UpdateService::Latest() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->settings.latest;
}

void UpdateService::SetDynamicContentUrl(std::string url) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->settings.dynamicContentUrl = std::move(url);
}

void UpdateService::SetTorrents(bool offered) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->settings.torrents = offered;
}

void UpdateService::SetWebSeedThreads(int threads) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->settings.webSeedThreads = std::max(1, threads);
}

void UpdateService::SetPreload(bool offered) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->settings.preload = offered;
}

void UpdateService::DamageDownloads(const std::string& volume, int count) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Replaces any count still left instead of adding to it, so 0 ends the damage.
  impl_->settings.damage[volume] = count;
}

void UpdateService::SetOverride(Override override) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // An empty function removes the override, since Route tests it before calling.
  impl_->settings.override = std::move(override);
}

// Runs on the caller's thread and bypasses both the override and the request log.
ServiceReply UpdateService::AnswerUpdate(const std::string& query) const { return impl_->Answer(query); }

std::vector<ServiceRequest> UpdateService::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

std::size_t UpdateService::CountRequests(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Compares the target as sent, query included, so "/update?target=" works as a prefix too.
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(),
                    [&prefix](const ServiceRequest& r) { return r.target.compare(0, prefix.size(), prefix) == 0; }));
}

}  // namespace zm::testing
