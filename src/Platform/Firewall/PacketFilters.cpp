#include "Platform/Firewall/PacketFilters.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "Platform/Files/SystemRoots.h"

namespace zm::platform::firewall {
namespace {

// The kernel parts every nftables or iptables rule set stands on.
constexpr const char* kFilterModules[] = {"nf_tables", "ip_tables", "ip6_tables"};
// Legacy tables that exist (built in or loaded); readable by root only on
// most systems.
constexpr const char* kTableLists[] = {"ip_tables_names", "ip6_tables_names"};

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasText(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  return file && std::getline(file, line) && !line.empty();
}

}  // namespace

std::vector<std::string> LoadedPacketFilters() {
  std::string sys = SysRoot();
  std::string proc = ProcRoot();
  if (const char* root = std::getenv(kPacketFilterRootVariable); root && *root) {
    sys = std::string(root) + "/sys";
    proc = std::string(root) + "/proc";
  }
  std::vector<std::string> found;
  for (const char* module : kFilterModules) {
    if (IsFolder(sys + "/module/" + module)) found.emplace_back(module);
  }
  for (const char* list : kTableLists) {
    if (HasText(proc + "/net/" + list)) found.emplace_back(list);
  }
  return found;
}

}  // namespace zm::platform::firewall
