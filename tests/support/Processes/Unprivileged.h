#pragma once
// Permission tests as an ordinary user. The superuser ignores file modes, so
// a test of them run as root proves nothing: the body runs in a forked child
// that, when the test runs as root, first hands the test's folder to the
// unprivileged user 65534 and becomes that user. The child's runtime and
// configuration folders move into the test's folder, where it may write.
// Assertions inside the body work as usual (their messages come from the
// child); the child reports through its exit status whether any failed, and
// the test fails with it.

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace zm::testing {

constexpr uid_t kUnprivilegedId = 65534;

inline void RunUnprivileged(const std::filesystem::path& folder, const std::function<void()>& body) {
  const bool root = ::geteuid() == 0;
  if (root) {
    ::lchown(folder.c_str(), kUnprivilegedId, kUnprivilegedId);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      ::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
    }
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
                 ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
      ::_exit(3);
    }
    ::setenv("VELMORA_RUNTIME_DIR", (folder / ".run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
    try {
      body();
    } catch (...) {
      ADD_FAILURE() << "the unprivileged part raised an exception";
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged part failed (wait status " << status << ")";
}

}  // namespace zm::testing
