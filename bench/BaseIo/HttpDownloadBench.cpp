// Download of a 1 GiB file over loopback HTTP: the in-memory helper against
// `curl -o /dev/null`, the file helper against `curl -o` into the same
// folder on disk and on tmpfs. A server of our own sends the file from the
// page cache with sendfile, so the server is never what limits either side.
// The loopback copy speed is the limit: a plain socket read loop with a
// 1 MiB buffer takes the same answer from the same server, and every
// contender's share of it is printed. Beside them, what the body's memory
// alone costs: as many fresh pages faulted in as the download fills.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstring>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Http/HttpRequestFileHelper.h"
#include "support/BenchSupport.h"
#include "support/Rotation.h"
#include "support/SendfileServer.h"

namespace {

using namespace zm::bench;

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
constexpr int kRounds = 7;
// The in-memory download and curl are within a tenth of each other while a
// round's loopback speed alone varies by a fifth: more rounds for a steadier
// median.
constexpr int kMemoryRounds = 15;
constexpr const char* kPath = "/data.bin";

// The same GET as the contenders send, its answer read into one reused
// 1 MiB buffer and dropped: what loopback TCP delivers at most.
bool ReadLoop(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  static std::vector<char> buffer(1 << 20);
  std::string head;
  bool inHead = true;
  std::uint64_t body = 0;
  while (ok && body < kFileSize) {
    const ssize_t got = ::recv(s, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    if (!inHead) {
      body += static_cast<std::uint64_t>(got);
      continue;
    }
    // The head is kept apart from the body.
    head.append(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    inHead = false;
    body = head.size() - (end + 4);
  }
  ::close(s);
  return ok && body == kFileSize;
}

// What the in-memory download pays on top of the copy: fresh anonymous
// memory of the body's size, in huge pages where offered, faulted in.
bool FaultInFreshMemory() {
  void* memory = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  ::madvise(memory, kFileSize, MADV_HUGEPAGE);
  const bool ok = ::madvise(memory, kFileSize, MADV_POPULATE_WRITE) == 0;
  ::munmap(memory, kFileSize);
  return ok;
}

bool DownloadToFile(const std::string& url, const fs::path& target) {
  zm::http::http_request_file_helper helper;
  const zm::String path(target.wstring());
  if (!helper.Start(url.c_str(), path.c_str(), static_cast<std::int64_t>(kFileSize), 0)) return false;
  helper.Wait(-1);
  return !helper.GetError() && fs::file_size(target) == kFileSize;
}

bool DownloadToMemory(const std::string& url) {
  zm::http::http_request_data_helper helper(kFileSize);
  if (!helper.Start(url.c_str(), zm::http::HTTP_REQUEST_GET, 0)) return false;
  helper.Wait(-1);
  return !helper.GetError() && helper.TakeData().size() == kFileSize;
}

bool Curl(const std::string& url, const std::string& output) {
  return Run({"curl", "-s", "-f", "--noproxy", "*", "-o", output, url});
}

void PrintShares(const Series& limit, const std::vector<const Series*>& contenders) {
  for (const Series* series : contenders)
    std::printf("  %s: %.2f of the loopback copy speed\n", series->name.c_str(), MedianRatio(limit, *series));
}

// Ours against curl into folder, the read loop beside them; the ratio of
// the rounds.
double CompareToFile(const SendfileServer& server, const fs::path& folder, const std::string& title) {
  const fs::path target = folder / "download.bin";
  Series ours{"file helper"};
  Series curl{"curl -o"};
  Series limit{"socket read loop (limit)"};
  Rotate(kRounds,
         {{&ours, [&] { return DownloadToFile(server.Url(), target); }},
          {&curl, [&] { return Curl(server.Url(), target.string()); }},
          {&limit, [&] { return ReadLoop(server.Port()); }}},
         Clearing(target));
  PrintHeader(title);
  PrintSeries(ours, kFileSize);
  PrintSeries(curl, kFileSize);
  PrintSeries(limit, kFileSize);
  PrintShares(limit, {&ours, &curl});
  Clearing(target)();
  return MedianRatio(curl, ours);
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
    SyncFileSystem(source);
    Warm(source);
    const SendfileServer server(kPath, source.string());
    std::printf("HTTP download of %llu MiB from a loopback server, %d rounds into memory and %d into files, "
                "contenders in turn\n",
                static_cast<unsigned long long>(kFileSize >> 20), kMemoryRounds, kRounds);
    PrintLoad("before");

    Series ours{"data helper into memory"};
    Series curl{"curl -o /dev/null"};
    Series limit{"socket read loop (limit)"};
    Series memory{"fresh memory faulted in"};
    Rotate(kMemoryRounds,
           {{&ours, [&] { return DownloadToMemory(server.Url()); }},
            {&curl, [&] { return Curl(server.Url(), "/dev/null"); }},
            {&limit, [&] { return ReadLoop(server.Port()); }},
            {&memory, FaultInFreshMemory}},
           [] {});
    PrintHeader("into memory");
    PrintSeries(ours, kFileSize);
    PrintSeries(curl, kFileSize);
    PrintSeries(limit, kFileSize);
    PrintSeries(memory, kFileSize);
    PrintShares(limit, {&ours, &curl});
    const double inMemory = MedianRatio(curl, ours);

    const double onDisk = CompareToFile(server, disk.path(), "to " + disk.path().string() +
                                                                 (IsTmpfs(disk.path()) ? " (tmpfs)" : " (disk)"));
    double onTmpfs = 0;
    const bool haveTmpfs = IsTmpfs("/dev/shm");
    if (haveTmpfs) {
      BenchFolder shm("/dev/shm");
      onTmpfs = CompareToFile(server, shm.path(), "to " + shm.path().string() + " (tmpfs)");
    }

    PrintLoad("after");
    PrintRatio("http-download-memory-vs-curl-null", inMemory, "1.0");
    PrintRatio("http-download-file-vs-curl", onDisk, "1.0");
    if (haveTmpfs) PrintRatio("http-download-vs-curl-tmpfs", onTmpfs, "1.0");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http download benchmark: %s\n", e.what());
    return 1;
  }
}
