// How fast the launcher's torrent session downloads a 200 MB single-file
// torrent over loopback, from one peer and from one web seed alone, against
// aria2c on the same swarm with as many connections as ours: one to the
// peer, five to the web seed (the download action's connections per seed).
// Each side runs whole, from start to exit (ours: session start to shut-
// down), five rounds in turn with the one going first changing every round;
// every run starts from an empty folder with the file system written out,
// and every downloaded file is compared with the original. Run with no
// arguments.

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Torrent/Torrents.h"
#include "support/BenchSupport.h"
#include "support/SendfileServer.h"
#include "support/TempFolder.h"
#include "support/Servers/TorrentSwarm.h"

namespace {

using namespace zm::bench;
using zm::String;
using zm::ptp::Torrents;

constexpr std::size_t kSize = 200u * 1000u * 1000u;
constexpr auto kDeadline = std::chrono::minutes(3);
constexpr int kRounds = 5;
// As the download action asks (ActionTorrents::kConnectionsPerSeed).
constexpr std::int32_t kWebSeedConnections = 5;

// Whether something listens on that port of 127.0.0.1.
bool Listens(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool listens = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (s >= 0) ::close(s);
  return listens;
}

// A port of 127.0.0.1 that was free a moment ago.
int AnyFreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port");
  ::close(s);
  return ntohs(address.sin_port);
}

// A free port no downloader listened on before: the seeder remembers every
// address it met and would wait a minute before it connects to one again.
int FreePort() {
  static std::set<int> used;
  for (;;) {
    const int port = AnyFreePort();
    if (used.insert(port).second) return port;
  }
}

// Ours from the session's start to its shut-down, as one launcher run
// downloads; start runs right after the add (it brings in the source).
bool RunOurs(const fs::path& torrentFile, const fs::path& target, const std::vector<String>& webSeeds,
             const std::function<void()>& start) {
  Torrents& torrents = Torrents::Instance();
  zm::ptp::NetworkProfile profile = zm::ptp::NetworkProfile::Loopback(false);
  profile.tickIntervalMs = 0;  // the library's own tick, as the launcher runs it
  profile.fixedPort = FreePort();
  torrents.SetNetworkProfile(profile);
  if (!torrents.Init(0, false)) throw std::runtime_error("session did not start");

  zm::ptp::TorrentAddParams params;
  params.torrentFile = String(torrentFile.c_str());
  params.targetFile = String(target.c_str());
  params.webSeeds = webSeeds;
  params.connectionsPerSeed = kWebSeedConnections;
  const auto begin = std::chrono::steady_clock::now();
  const std::int32_t id = torrents.AddTorrent(params);
  if (id == zm::ptp::kNoTorrent) throw std::runtime_error("torrent not added");
  start();
  bool finished = false;
  while (!finished) {
    for (const zm::ptp::TorrentEvent& event : torrents.PopAlerts())
      finished = finished || (event.type == zm::ptp::TorrentEventType::TorrentFinished && event.torrentId == id);
    if (std::chrono::steady_clock::now() - begin > kDeadline) throw std::runtime_error("download did not finish");
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  torrents.Shutdown();
  return true;
}

// aria2c from start to exit; start runs once it was started.
bool RunAria2(const std::vector<std::string>& arguments, const std::function<void()>& start) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "aria2c", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("aria2c cannot be started (package aria2)");
  start();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Its best settings for one fast source: no discovery, nothing preallocated
// (ours writes a sparse file), no seeding once complete, no peer limit (ours
// sets none per torrent).
std::vector<std::string> Aria2Arguments(const fs::path& folder, int listenPort) {
  return {"aria2c",
          "--quiet=true",
          "--dir=" + folder.string(),
          "--seed-time=0",
          "--enable-dht=false",
          "--enable-dht6=false",
          "--bt-enable-lpd=false",
          "--enable-peer-exchange=false",
          "--bt-max-peers=0",
          "--file-allocation=none",
          "--listen-port=" + std::to_string(listenPort)};
}

// The end state both sides must reach: the downloaded file, whatever name
// each gives it, holds the original bytes. Checked before the next run
// clears the folder, untimed.
class EndState {
 public:
  EndState(fs::path folder, const std::string& data) : folder_(std::move(folder)), data_(data) {}

  void CheckAndClear() {
    if (fs::exists(folder_)) {
      bool found = false;
      for (const char* name : {"vol.7z.001", "vol.7z.001.download"}) {
        const fs::path file = folder_ / name;
        if (!fs::exists(file)) continue;
        if (zm::testing::ReadBytes(file.string()) != data_)
          throw std::runtime_error("downloaded file differs: " + file.string());
        found = true;
      }
      if (!found) throw std::runtime_error("no downloaded file in " + folder_.string());
      ++checked_;
    }
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    SyncFileSystem(folder_);
  }
  int Checked() const { return checked_; }

 private:
  fs::path folder_;
  const std::string& data_;
  int checked_ = 0;
};

// Ours against aria2c, the rounds' ratio; the last run's file is checked too.
double Compare(const std::string& title, EndState& state, const std::function<bool()>& ours,
               const std::function<bool()>& aria2) {
  Series oursSeries{"torrent session"};
  Series aria2Series{"aria2c"};
  const double ratio = Alternate(kRounds, oursSeries, aria2Series, [&] { state.CheckAndClear(); }, ours, aria2);
  state.CheckAndClear();
  if (state.Checked() != 2 * kRounds) throw std::runtime_error("not every run left its file");
  PrintHeader(title);
  PrintSeries(oursSeries, kSize);
  PrintSeries(aria2Series, kSize);
  return ratio;
}

}  // namespace

int main() {
  try {
    zm::testing::TempFolder temp;
    const fs::path seeds = temp / "seeds";
    fs::create_directories(seeds);
    zm::utils::LauncherPaths::Instance().Init(String(temp.path().c_str()).c_str(), L"SorvoLauncher");
    zm::utils::LauncherInfoSingle::Instance()->SetDefaults();

    const std::string data = zm::testing::MakeTestBytes(kSize, 11);
    const fs::path source = seeds / "vol.7z.001";
    zm::testing::WriteBytes(source.string(), data);
    const fs::path torrentFile = temp / "vol.7z.001.torrent";
    // The library's own choice of piece size, as a torrent maker would make it.
    zm::testing::TorrentFileOptions options;
    options.pieceSize = 0;
    zm::testing::MakeTorrentFile(source.string(), torrentFile.string(), options);

    zm::testing::LoopbackPeer seeder;
    seeder.Seed(torrentFile.string(), seeds.string(), true);
    const zm::bench::SendfileServer server("/patch/vol.7z.001", source.string());
    const std::string url = server.Url();

    std::printf("torrent download of one %zu MB file over loopback, %d rounds, contenders alternating\n",
                kSize / 1000000, kRounds);
    PrintLoad("before");

    // The seeder connects to the downloader over TCP in every run.
    EndState peerState(temp / "peer", data);
    const double peer = Compare(
        "from one peer", peerState,
        [&] {
          return RunOurs(torrentFile, temp / "peer" / "vol.7z.001.download", {},
                         [&] { seeder.Connect(Torrents::Instance().GetListenPort()); });
        },
        [&] {
          const int port = FreePort();
          std::vector<std::string> arguments = Aria2Arguments(temp / "peer", port);
          arguments.push_back(torrentFile.string());
          return RunAria2(arguments, [&] {
            zm::testing::WaitUntil([&] { return Listens(port); });
            seeder.Connect(port);
          });
        });

    EndState webState(temp / "web", data);
    const double web = Compare(
        "from one web seed, " + std::to_string(kWebSeedConnections) + " connections each", webState,
        [&] { return RunOurs(torrentFile, temp / "web" / "vol.7z.001.download", {String(url.c_str())}, [] {}); },
        [&] {
          std::vector<std::string> arguments = Aria2Arguments(temp / "web", FreePort());
          const std::string connections = std::to_string(kWebSeedConnections);
          arguments.push_back("--max-connection-per-server=" + connections);
          arguments.push_back("--split=" + connections);
          arguments.push_back("--min-split-size=1M");
          arguments.push_back("--torrent-file=" + torrentFile.string());
          arguments.push_back(url);
          return RunAria2(arguments, [] {});
        });

    PrintLoad("after");
    PrintRatio("torrent-peer-vs-aria2c", peer, "1.0");
    PrintRatio("torrent-webseed-vs-aria2c", web, "1.0");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torrent benchmark failed: %s\n", e.what());
    return 1;
  }
}
