// Another process of the same user, for the cross-process tests.
//   ipc_child lock <mutex name>                 holds it until killed
//   ipc_child rounds <mutex name> <file> <n>    n guarded appends of "in"/"out"
// A mutex name "config" stands for the configuration lock of this folder.
//   ipc_child set <event name>                  sets it and lives until killed
//   ipc_child reg-set <prefix> <n>              sets DWORDs <prefix>-0.. in Software\Sorvo\Shared
//   ipc_child reg-get <name>                    says that string value of Software\Sorvo\Shared
// It says "ready" on its standard output once it holds or has set.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Process/ConfigurationLock.h"
#include "Base/Process/NamedEvent.h"
#include "Base/Process/NamedMutex.h"
#include "Base/Process/StartupRegistry.h"
#include "Platform/Registry/Registry.h"

namespace {

void Say(const char* line) {
  const std::string text = std::string(line) + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(4);
}

void Append(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(5);
  ::close(fd);
}

[[noreturn]] void LiveUntilKilled() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const zm::String name =
      std::strcmp(argv[2], "config") == 0 ? zm::utils::ConfigurationLockName() : zm::String(argv[2]);
  if (what == "lock") {
    zm::ipc::NamedMutex mutex(name);
    if (mutex.Lock() != 0) return 3;
    Say("ready");
    LiveUntilKilled();
  }
  if (what == "rounds" && argc == 5) {
    const std::string line = std::to_string(::getpid());
    for (int round = std::atoi(argv[4]); round > 0; --round) {
      zm::ipc::NamedMutex mutex(name);
      if (mutex.Lock() != 0) return 3;
      Append(argv[3], line + " in\n");
      ::usleep(200);
      Append(argv[3], line + " out\n");
    }
    return 0;
  }
  if (what == "set") {
    zm::ipc::NamedEvent event(name);
    if (event.Set() != 0) return 3;
    Say("ready");
    LiveUntilKilled();
  }
  if (what == "reg-set" || what == "reg-get") {
    zm::platform::RegistryKey key;
    if (!key.Create(L"Software\\Sorvo\\Shared", zm::platform::reg::KEY_READ | zm::platform::reg::KEY_WRITE)) return 3;
    if (what == "reg-get") {
      zm::String text;
      if (zm::utils::ReadRegistryString(key, name, text) != 0) return 3;
      Say(text.ToUtf8().c_str());
      return 0;
    }
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      const zm::String value = name + zm::String::Format(L"-%d", i);
      if (!key.SetValue(value, zm::platform::RegistryValue::Dword(static_cast<std::uint32_t>(i)))) return 3;
    }
    return 0;
  }
  return 2;
}
