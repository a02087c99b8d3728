// Another tray process for the cross-process tests.
//   tray_child log <base folder> <count> <tag>     count lines through a tray log
//   tray_child crash <base folder> <host|guest> <segv|throw|config> [<config file>]
//   tray_child shm                                  host-record commands on stdin:
//       claim | attach | publish | release | write <window> | read | note <file> <text>
//   tray_child serve                                a window that answers messages
//   tray_child send <target window> <command word>  one message to a window
//   tray_child send-as <uid> <folder> <target>      the same as another user, to
//                                                   a window whose sockets lie in folder
//   tray_child query-as <uid> <pid>                 the location uid of pid, as another user
//   tray_child idle [<argument>]                    lives until its input ends
//   tray_child idle-as <uid>                        lives as another user until its input ends
// Answers go to standard output, one line each.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "Base/Log/Log.h"
#include "Base/Log/LogQueue.h"
#include "Platform/Processes/ExitWord.h"
#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/InstanceMessaging.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Messaging/SharedMemory.h"
#include "Tray/Settings/TrayConfigReader.h"
#include "Tray/Diagnostics/TrayCrashHandler.h"
#include "Tray/Diagnostics/TrayLog.h"

namespace {

using zm::String;

void Say(const std::string& line) { std::cout << line << std::endl; }

std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

void OpenLog(TrayLog& log, const char* base) {
  if (!InitTrayLog(String(base), log, L"", false)) std::exit(3);
  log.SetEnabled(true);
  zm::utils::LogQueue::Instance().SetSink(&log);
}

int Log(const char* base, int count, const std::string& tag) {
  TrayLog log;
  OpenLog(log, base);
  // Long enough that a line is written in more than one piece.
  const String padding(600, L'x');
  for (int i = 0; i < count; ++i) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"%S %d %s end", tag.c_str(), i, padding));
  }
  zm::utils::LogQueue::Instance().SetSink(nullptr);
  return 0;
}

// A page that may be read but not written: writing it faults, and no
// sanitizer takes the write for a bug of its own.
volatile int* ReadOnlyPage() {
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

int Crash(const char* base, const std::string& role, const std::string& what, const char* config) {
  if (role == "host") {
    InstallHostCrashFilter();
  } else {
    InstallTrayCrashFilter();
  }
  static TrayLog log;
  OpenLog(log, base);
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"child started");
  if (what == "segv") *ReadOnlyPage() = 1;
  if (what == "throw") throw std::runtime_error("escaped");
  if (what == "config") zm::utils::LoadTrayConfiguration(String(config));
  return 4;
}

int Shm() {
  zm::ipc::protocol_v1::MasterTrayInfo info;
  std::string command;
  while (std::cin >> command) {
    if (command == "claim" || command == "attach" || command == "publish" || command == "release") {
      const int mode = command == "claim" ? 1 : command == "attach" ? 3 : command == "publish" ? 2 : 0;
      if (mode == 1 || mode == 3) Say("opening");
      const auto hr = info.Open(mode);
      Say("hr=" + Hex(hr) + " state=" + std::to_string(info.state));
    } else if (command == "write") {
      std::uint32_t window = 0;
      std::cin >> window;
      Say(info.Write(window, static_cast<std::uint32_t>(::getpid()), 500) ? "written" : "refused");
    } else if (command == "read") {
      Say("window=" + std::to_string(info.GetWindow()) + " pid=" + std::to_string(info.GetPid()) +
          " generation=" + std::to_string(info.GetGeneration(7)));
    } else if (command == "note") {
      std::string file;
      std::string text;
      std::cin >> file >> text;
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      const std::string line = text + "\n";
      if (fd < 0 || ::write(fd, line.data(), line.size()) < 0) return 5;
      ::close(fd);
      Say("noted");
    }
  }
  return 0;
}

int Serve() {
  zm::ipc::CopyDataEndpoint endpoint;
  const bool opened = endpoint.Open([](std::uint32_t sender, const zm::ipc::CopyData& data) -> std::intptr_t {
    zm::ipc::protocol_v1::Message message;
    if (!message.Load(data.bytes.data(), data.bytes.size())) {
      Say("bad");
      return 0;
    }
    Say("got sender=" + std::to_string(sender) + " " + message.ToString().ToUtf8());
    return 1;
  });
  if (!opened) return 3;
  Say("id=" + std::to_string(endpoint.Id()));
  for (;;) {
    pollfd waits[] = {{endpoint.Descriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[0].revents) endpoint.ServePending();
    if (waits[1].revents) {
      char c = 0;
      if (::read(STDIN_FILENO, &c, 1) <= 0) return 0;
    }
  }
}

void Fill(zm::ipc::protocol_v1::Message& message, const char* type) {
  message.type = String(type);
  message.key = L"sorvo";
  message.root = L"/games/Sorvo";
  message.pid = static_cast<std::uint32_t>(::getpid());
  message.mode = 3;
}

int Send(std::uint32_t target, const char* type) {
  zm::ipc::CopyDataEndpoint self;
  if (!self.Open([](std::uint32_t, const zm::ipc::CopyData&) -> std::intptr_t { return 0; })) return 3;
  zm::ipc::protocol_v1::Message message;
  Fill(message, type);
  zm::platform::SystemError error;
  const bool sent = zm::ipc::SendMessage(message, target, self.Id(), zm::ipc::kCopyDataTimeoutMs, &error);
  Say(std::string("sent=") + (sent ? "1" : "0") + " error=" + std::to_string(error.code));
  return 0;
}

bool BecomeUser(const char* uid) {
  const auto user = static_cast<uid_t>(std::atoi(uid));
  return ::setgid(user) == 0 && ::setuid(user) == 0;
}

int SendAs(const char* uid, const char* folder, std::uint32_t target) {
  zm::ipc::SetCopyDataFolderForTesting(folder);
  if (!BecomeUser(uid)) return 6;
  // A sender of its own needs an endpoint of its own in the same folder.
  return Send(target, "sync");
}

// Runs until its input ends.
int Idle() {
  Say("ready");
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}

int IdleAs(const char* uid) {
  if (!BecomeUser(uid)) return 6;
  return Idle();
}

int QueryAs(const char* uid, pid_t pid) {
  if (!BecomeUser(uid)) return 6;
  String location;
  Say("hr=" + Hex(GetProcessLocationUidByPid(pid, location)) + " uid=" + location.ToUtf8());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "log" && argc == 5) return Log(argv[2], std::atoi(argv[3]), argv[4]);
  if (what == "crash" && argc >= 5) return Crash(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : "");
  if (what == "shm") return Shm();
  if (what == "serve") return Serve();
  if (what == "send" && argc == 4) return Send(static_cast<std::uint32_t>(std::stoul(argv[2])), argv[3]);
  if (what == "send-as" && argc == 5) return SendAs(argv[2], argv[3], static_cast<std::uint32_t>(std::stoul(argv[4])));
  if (what == "idle" && argc <= 3) return Idle();
  if (what == "idle-as" && argc == 3) return IdleAs(argv[2]);
  if (what == "query-as" && argc == 4) return QueryAs(argv[2], static_cast<pid_t>(std::atoi(argv[3])));
  return 2;
}
