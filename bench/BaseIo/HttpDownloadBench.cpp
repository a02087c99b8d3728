// Download of a 1 GiB file over loopback HTTP: the file helper against
// `curl -o` to a disk folder and to tmpfs, and the in-memory helper against
// `curl -o /dev/null`. A small server of our own sends the file from the
// page cache with sendfile, so the server is never what limits either side.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Http/HttpRequestFileHelper.h"
#include "support/BenchSupport.h"

namespace {

using namespace zm::bench;

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
constexpr int kRounds = 7;

// Answers every GET with the one file, honouring "Range: bytes=N-", one
// thread per connection, closing after each answer.
class LoopbackServer {
 public:
  explicit LoopbackServer(fs::path file) : file_(std::move(file)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { pvt_Accept(); });
  }

  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& connection : connections_) connection.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data.bin"; }

 private:
  void pvt_Accept() {
    while (!stopping_) {
      const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.emplace_back([this, socket] {
        pvt_Serve(socket);
        ::close(socket);
      });
    }
  }

  void pvt_Serve(int socket) {
    std::string request;
    char buffer[8192];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t start = 0;
    const std::size_t range = lower.find("\r\nrange: bytes=");
    if (range != std::string::npos) start = std::strtoull(lower.c_str() + range + 15, nullptr, 10);
    std::string head;
    if (range != std::string::npos && start >= size) {
      head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      start = size;
    } else if (range != std::string::npos) {
      head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) + "-" +
             std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    } else {
      head = "HTTP/1.1 200 OK\r\n";
    }
    if (head.compare(9, 3, "416") != 0) {
      head += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size - start) +
              "\r\nConnection: close\r\n\r\n";
    }
    if (::send(socket, head.data(), head.size(), MSG_MORE | MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
      auto offset = static_cast<off_t>(start);
      while (static_cast<std::uint64_t>(offset) < size) {
        const ssize_t sent = ::sendfile(socket, fd, &offset, static_cast<std::size_t>(size - offset));
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;
      }
    }
    ::close(fd);
    ::shutdown(socket, SHUT_WR);
    // Let the client read to the end before the socket goes.
    while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
  }

  fs::path file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

bool DownloadToFile(const std::string& url, const fs::path& target) {
  zm::http::http_request_file_helper helper;
  const zm::String path(target.wstring());
  if (!helper.Start(url.c_str(), path.c_str(), static_cast<std::int64_t>(kFileSize), 0)) return false;
  helper.Wait(-1);
  return !helper.GetError() && fs::file_size(target) == kFileSize;
}

bool DownloadToMemory(const std::string& url) {
  zm::http::http_request_data_helper helper;
  if (!helper.Start(url.c_str(), zm::http::HTTP_REQUEST_GET, 0)) return false;
  helper.Wait(-1);
  return !helper.GetError() && helper.TakeData().size() == kFileSize;
}

// Ours against curl into folder; the ratio of the rounds.
double CompareToFile(const LoopbackServer& server, const fs::path& folder, const std::string& title) {
  const fs::path target = folder / "download.bin";
  Series ours{"file helper"};
  Series curl{"curl -o"};
  const double ratio = Alternate(
      kRounds, ours, curl, Clearing(target), [&] { return DownloadToFile(server.Url(), target); },
      [&] { return Run({"curl", "-s", "-f", "--noproxy", "*", "-o", target.string(), server.Url()}); });
  PrintHeader(title);
  PrintSeries(ours, kFileSize);
  PrintSeries(curl, kFileSize);
  Clearing(target)();
  return ratio;
}

}  // namespace

int main() {
  try {
    if (!HaveProgram("curl")) throw std::runtime_error("curl is not installed");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    zm::http::GetCurlGlobalInitResult();

    BenchFolder disk;
    const fs::path source = disk / "data.bin";
    WriteRandomFile(source, kFileSize, 1);
    Warm(source);
    LoopbackServer server(source);
    std::printf("HTTP download of %llu MiB from a loopback server, %d rounds, contenders alternating\n",
                static_cast<unsigned long long>(kFileSize >> 20), kRounds);

    const double onDisk = CompareToFile(server, disk.path(), "to " + disk.path().string() +
                                                                 (IsTmpfs(disk.path()) ? " (tmpfs)" : " (disk)"));
    double onTmpfs = 0;
    const bool haveTmpfs = IsTmpfs("/dev/shm");
    if (haveTmpfs) {
      BenchFolder shm("/dev/shm");
      onTmpfs = CompareToFile(server, shm.path(), "to " + shm.path().string() + " (tmpfs)");
    }

    Series ours{"data helper into memory"};
    Series curl{"curl -o /dev/null"};
    const double inMemory = Alternate(
        kRounds, ours, curl, [] {}, [&] { return DownloadToMemory(server.Url()); },
        [&] { return Run({"curl", "-s", "-f", "--noproxy", "*", "-o", "/dev/null", server.Url()}); });
    PrintHeader("into memory");
    PrintSeries(ours, kFileSize);
    PrintSeries(curl, kFileSize);
    std::printf("  into memory against curl -o /dev/null: %.2f (no target)\n", inMemory);

    std::printf("ratio: http-download-vs-curl-disk %.2f (target 1.0)\n", onDisk);
    if (haveTmpfs) std::printf("ratio: http-download-vs-curl-tmpfs %.2f (target 1.0)\n", onTmpfs);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http download benchmark: %s\n", e.what());
    return 1;
  }
}
