// How fast the launcher's torrent session downloads a 200 MB single-file
// torrent over loopback, from one peer and from one web seed alone, side by
// side with aria2c on the same swarm. Run with no arguments.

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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Torrent/Torrents.h"
#include "support/SendfileServer.h"
#include "support/TempFolder.h"
#include "support/TorrentSwarm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zm::String;
using zm::ptp::Torrents;

constexpr std::size_t kSize = 200u * 1000u * 1000u;
constexpr auto kDeadline = std::chrono::minutes(3);

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double MegabytesPerSecond(double seconds) { return kSize / 1e6 / seconds; }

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
int FreePort() {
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

void ExpectSameFile(const fs::path& downloaded, const std::string& data) {
  if (zm::testing::ReadBytes(downloaded.string()) != data)
    throw std::runtime_error("downloaded file differs: " + downloaded.string());
}

// Seconds from adding the torrent to the library's report that it is
// complete; start runs right after the add (it brings in the source).
double RunOurs(const fs::path& torrentFile, const fs::path& target, const std::vector<String>& webSeeds,
               const std::function<void()>& start) {
  Torrents& torrents = Torrents::Instance();
  zm::ptp::NetworkProfile profile = zm::ptp::NetworkProfile::Loopback(false);
  profile.tickIntervalMs = 0;  // the library's own tick, as the launcher runs it
  torrents.SetNetworkProfile(profile);
  if (!torrents.Init(0, false)) throw std::runtime_error("session did not start");

  zm::ptp::TorrentAddParams params;
  params.torrentFile = String(torrentFile.c_str());
  params.targetFile = String(target.c_str());
  params.webSeeds = webSeeds;
  // As the download action asks.
  params.connectionsPerSeed = 5;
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
  const double seconds = Seconds(std::chrono::steady_clock::now() - begin);
  torrents.Shutdown();
  return seconds;
}

// Seconds aria2c runs from start to exit; start runs once it was started.
double RunAria2(const std::vector<std::string>& arguments, const std::function<void()>& start) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "aria2c", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("aria2c cannot be started (package aria2)");
  start();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = Seconds(std::chrono::steady_clock::now() - begin);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("aria2c failed");
  return seconds;
}

std::vector<std::string> Aria2Arguments(const fs::path& folder, int listenPort) {
  return {"aria2c",
          "--quiet=true",
          "--dir=" + folder.string(),
          "--seed-time=0",
          "--enable-dht=false",
          "--enable-dht6=false",
          "--bt-enable-lpd=false",
          "--enable-peer-exchange=false",
          "--listen-port=" + std::to_string(listenPort)};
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

    std::printf("torrent download of one %zu MB file over loopback\n", kSize / 1000000);

    // The seeder connects to the downloader over TCP in every run.
    fs::create_directories(temp / "ours-peer");
    const double oursPeer = RunOurs(torrentFile, temp / "ours-peer" / "vol.7z.001.download", {},
                                    [&] { seeder.Connect(Torrents::Instance().GetListenPort()); });
    ExpectSameFile(temp / "ours-peer" / "vol.7z.001.download", data);
    fs::remove_all(temp / "ours-peer");

    const int ariaPort = FreePort();
    const double ariaPeer = RunAria2(
        [&] {
          auto arguments = Aria2Arguments(temp / "aria-peer", ariaPort);
          arguments.push_back(torrentFile.string());
          return arguments;
        }(),
        [&] {
          zm::testing::WaitUntil([&] { return Listens(ariaPort); });
          seeder.Connect(ariaPort);
        });
    ExpectSameFile(temp / "aria-peer" / "vol.7z.001", data);
    fs::remove_all(temp / "aria-peer");

    fs::create_directories(temp / "ours-web");
    const double oursWeb =
        RunOurs(torrentFile, temp / "ours-web" / "vol.7z.001.download", {String(url.c_str())}, [] {});
    ExpectSameFile(temp / "ours-web" / "vol.7z.001.download", data);
    fs::remove_all(temp / "ours-web");

    const double ariaWeb = RunAria2(
        [&] {
          auto arguments = Aria2Arguments(temp / "aria-web", FreePort());
          arguments.push_back("--torrent-file=" + torrentFile.string());
          arguments.push_back(url);
          return arguments;
        }(),
        [] {});
    ExpectSameFile(temp / "aria-web" / "vol.7z.001", data);
    fs::remove_all(temp / "aria-web");

    std::printf("%-9s  %-22s  %-22s\n", "source", "torrent session", "aria2c");
    std::printf("%-9s  %7.1f MB/s (%5.2f s)  %7.1f MB/s (%5.2f s)\n", "peer", MegabytesPerSecond(oursPeer), oursPeer,
                MegabytesPerSecond(ariaPeer), ariaPeer);
    std::printf("%-9s  %7.1f MB/s (%5.2f s)  %7.1f MB/s (%5.2f s)\n", "web seed", MegabytesPerSecond(oursWeb), oursWeb,
                MegabytesPerSecond(ariaWeb), ariaWeb);
    std::printf("targets: peer >= 100 MB/s, web seed >= 250 MB/s, and no slower than aria2c\n");
    std::printf("ratio: torrent-peer-vs-aria2c %.2f (target 1.0)\n", ariaPeer / oursPeer);
    std::printf("ratio: torrent-webseed-vs-aria2c %.2f (target 1.0)\n", ariaWeb / oursWeb);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torrent benchmark failed: %s\n", e.what());
    return 1;
  }
}
