/*
 * Keeps both root paths in one function-local static, made on first use; the getters return
 * references into it, so a replaced root shows through references already held.
 */
#include "Platform/Files/SystemRoots.h"

namespace zm::platform {
namespace {

struct Roots {
  std::string sys = "/sys";
  std::string proc = "/proc";
};

Roots& TheRoots() {
  static Roots roots;
  return roots;
}

}  // namespace

const std::string& SysRoot() { return TheRoots().sys; }
const std::string& ProcRoot() { return TheRoots().proc; }

void SetSystemRootsForTesting(const std::string& sysRoot, const std::string& procRoot) {
  TheRoots().sys = sysRoot.empty() ? "/sys" : sysRoot;
  TheRoots().proc = procRoot.empty() ? "/proc" : procRoot;
}

}  // namespace zm::platform
