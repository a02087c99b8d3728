// The demo update service: builds the demo game and its patches in a folder
// (once; a later run with the same options reuses them), optionally lays a
// version of the game into a game folder, and serves everything on
// 127.0.0.1 until it is interrupted. A launcher whose list of update-service
// URLs names the printed address, with its parts "client" and "content" at
// "1.0", updates the game folder from version 1 to the latest. With
// --integrity the service also offers the integrity repository of every
// version, so a launcher started with -integrity_client checks and repairs
// the client's files.
//
//   demo_update_service --folder <data folder> [--port <n>] [--size <bytes>[k|m|g]]
//                       [--versions <n>] [--latest <n>] [--volume-size <7z size>]
//                       [--game <game folder> [--game-version <n>]] [--integrity]

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "support/Servers/UpdateService.h"

namespace {

void Usage() {
  std::cerr << "usage: demo_update_service --folder <data folder> [--port <n>] [--size <bytes>[k|m|g]]\n"
               "                           [--versions <n>] [--latest <n>] [--volume-size <7z volume size>]\n"
               "                           [--game <game folder> [--game-version <n>]] [--integrity]\n";
}

std::uint64_t ParseSize(const std::string& text) {
  std::size_t used = 0;
  std::uint64_t size = std::stoull(text, &used);
  const std::string unit = text.substr(used);
  if (unit == "k" || unit == "K") size <<= 10;
  else if (unit == "m" || unit == "M") size <<= 20;
  else if (unit == "g" || unit == "G") size <<= 30;
  else if (!unit.empty()) throw std::invalid_argument("unknown size unit: " + unit);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  bool integrity = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--integrity") {
      integrity = true;
      continue;
    }
    if (name.compare(0, 2, "--") != 0 || i + 1 >= argc) {
      Usage();
      return 2;
    }
    args[name.substr(2)] = argv[++i];
  }
  if (!args.count("folder")) {
    Usage();
    return 2;
  }
  try {
    zm::testing::UpdateServiceOptions options;
    options.game.size = args.count("size") ? ParseSize(args["size"]) : 8u << 20;
    options.game.versions = args.count("versions") ? std::stoi(args["versions"]) : 3;
    options.volumeSize = args.count("volume-size") ? args["volume-size"] : "2m";
    options.level = "1";
    options.integrityRepository = integrity;
    const int port = args.count("port") ? std::stoi(args["port"]) : 0;
    if (port < 0 || port > 65535) throw std::invalid_argument("port out of range");

    // Signals wait for the main thread alone: blocked before any thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::cout << "building the demo game and its patches in " << args["folder"] << std::endl;
    const zm::testing::UpdateServiceData data(std::filesystem::absolute(args["folder"]), options);
    if (args.count("game")) {
      const int version = args.count("game-version") ? std::stoi(args["game-version"]) : 1;
      data.Game().WriteAll(args["game"], version);
      std::cout << "game version " << zm::testing::DemoGame::VersionText(version) << " written to " << args["game"]
                << std::endl;
    }
    zm::testing::UpdateService service(data, static_cast<std::uint16_t>(port));
    if (args.count("latest")) service.SetLatest(std::stoi(args["latest"]));
    std::cout << "latest version: " << zm::testing::DemoGame::VersionText(service.Latest()) << std::endl;
    std::cout << "update service: " << service.UpdateUrl() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    std::cout << "stopped" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "demo_update_service: " << e.what() << "\n";
    return 1;
  }
}
