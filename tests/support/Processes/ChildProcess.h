#pragma once
// The one way tests start real child processes: a program with its
// arguments, the test's environment (less or plus some variables), a working
// folder and its standard streams as the test asks; waits with or without a
// deadline, signals, and the exit status. By default the child's standard
// output is on a pipe the test reads line by line; with withInput, its
// standard input is on a pipe the test writes commands to.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace zm::testing {

// Where one of the child's standard streams goes.
struct ChildStream {
  enum class Kind { Inherit, Pipe, Null, File };
  Kind kind = Kind::Inherit;
  std::string file;

  // The test's own stream.
  static ChildStream Inherit() { return {}; }
  // A pipe to or from the test (input and output); for the error stream,
  // the output's pipe.
  static ChildStream Pipe() { return {Kind::Pipe, {}}; }
  static ChildStream Null() { return {Kind::Null, {}}; }
  // A file: read from for the input, appended to (and made) for the others.
  static ChildStream File(std::string path) { return {Kind::File, std::move(path)}; }
};

struct ChildOptions {
  ChildStream input = ChildStream::Inherit();
  ChildStream output = ChildStream::Pipe();
  ChildStream error = ChildStream::Inherit();
  // The working folder; empty: the test's.
  std::filesystem::path folder;
  // The test's environment without these variables, then with these set.
  std::vector<std::string> unset;
  std::vector<std::pair<std::string, std::string>> set;
  // The program is looked up on PATH, as a shell does.
  bool searchPath = false;
};

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> args, bool withInput = false)
      : ChildProcess(std::move(args), WithInput(withInput)) {}

  ChildProcess(std::vector<std::string> args, const ChildOptions& options) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if ((options.input.kind == ChildStream::Kind::Pipe && ::pipe2(input, O_CLOEXEC) != 0) ||
        (options.output.kind == ChildStream::Kind::Pipe && ::pipe2(output, O_CLOEXEC) != 0)) {
      spawnError_ = errno;
      CloseBoth(input);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Redirect(actions, options.input, STDIN_FILENO, input[0]);
    Redirect(actions, options.output, STDOUT_FILENO, output[1]);
    if (options.error.kind == ChildStream::Kind::Pipe) {
      posix_spawn_file_actions_adddup2(&actions, options.output.kind == ChildStream::Kind::Pipe ? output[1] : STDOUT_FILENO,
                                       STDERR_FILENO);
    } else {
      Redirect(actions, options.error, STDERR_FILENO, -1);
    }
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());

    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = Environment(options);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    spawnError_ = options.searchPath ? posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data())
                                     : posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError_ != 0) {
      pid_ = -1;
      ended_ = true;
    } else {
      // The descriptor lets a wait have a deadline without polling.
      pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    if (input[0] >= 0) ::close(input[0]);
    if (output[1] >= 0) ::close(output[1]);
    in_ = input[1];
    out_ = output[0];
  }

  ~ChildProcess() {
    CloseInput();
    if (pid_ > 0 && !ended_) Kill();
    if (out_ >= 0) ::close(out_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // -1 when the program could not be started; kept after the child ended,
  // for what is read about it afterwards.
  pid_t pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // Why the start failed (an errno value); 0 when it did not.
  int SpawnError() const { return spawnError_; }

  // A line to the child's input (an input pipe only).
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ < 0 || ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      // The child is gone; its answer will be missing.
    }
  }
  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }
  // Ends the child's input: a command loop then finishes.
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next line without its line end; empty when the child closed its
  // output or said nothing for boundMs (a hung child must not hang the test).
  std::string ReadLine(int boundMs = 20000) {
    std::string line;
    if (out_ < 0) return line;
    char c = 0;
    for (;;) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, boundMs) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }

  // Waits for the end; the wait status (-1 for a child that never started).
  int Wait() {
    if (pid_ <= 0) End(-1);
    while (!ended_) {
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, 0);
      if (ended == pid_) {
        End(status);
      } else if (ended < 0 && errno != EINTR) {
        End(-1);
      }
    }
    return status_;
  }
  // The wait status once the child ended within the bound; nothing while it
  // still runs then.
  std::optional<int> WaitFor(std::chrono::milliseconds bound) {
    if (pid_ <= 0 || ended_) return Wait();
    if (pidfd_ < 0) return Wait();  // a kernel without process descriptors: no deadline
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ended{pidfd_, POLLIN, 0};
      const int ready = ::poll(&ended, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (ready > 0) return Wait();
      if (ready == 0) return std::nullopt;
      if (errno != EINTR) return Wait();
    }
  }
  // Still running; reaps a child that ended.
  bool Running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    End(ended == pid_ ? status : -1);
    return false;
  }
  // The exit code of a child that ended by exiting.
  std::optional<int> ExitCode() const {
    if (!ended_ || status_ == -1 || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }

  // A signal to a child not yet reaped (its pid is not someone else's yet).
  void Signal(int signal) const {
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
  }
  void Kill() {
    Signal(SIGKILL);
    Wait();
  }

  // Lets go of the child for code that reaps it itself (the code under
  // test): it is neither waited for nor killed here any more.
  pid_t Release() {
    ended_ = true;
    return pid_;
  }

 private:
  static ChildOptions WithInput(bool withInput) {
    ChildOptions options;
    if (withInput) options.input = ChildStream::Pipe();
    return options;
  }

  static void CloseBoth(int (&fds)[2]) {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  static void Redirect(posix_spawn_file_actions_t& actions, const ChildStream& stream, int target, int pipeEnd) {
    switch (stream.kind) {
      case ChildStream::Kind::Inherit: break;
      case ChildStream::Kind::Pipe: posix_spawn_file_actions_adddup2(&actions, pipeEnd, target); break;
      case ChildStream::Kind::Null:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
      case ChildStream::Kind::File:
        if (target == STDIN_FILENO) {
          posix_spawn_file_actions_addopen(&actions, target, stream.file.c_str(), O_RDONLY, 0);
        } else {
          posix_spawn_file_actions_addopen(&actions, target, stream.file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        }
        break;
    }
  }

  static std::vector<std::string> Environment(const ChildOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      bool keep = true;
      for (const auto& unset : options.unset) keep = keep && name != unset;
      for (const auto& set : options.set) keep = keep && name != set.first;
      if (keep) environment.push_back(variable);
    }
    for (const auto& [name, value] : options.set) environment.push_back(name + "=" + value);
    return environment;
  }

  void End(int status) {
    status_ = status;
    ended_ = true;
  }

  pid_t pid_ = -1;
  int spawnError_ = 0;
  int pidfd_ = -1;
  bool ended_ = false;  // reaped, or never started, or released
  int status_ = -1;
  int out_ = -1;
  int in_ = -1;
};

// Runs a program found on PATH to its end in a folder (empty: the test's),
// its output discarded; its exit code, or -1 when it could not run or did
// not exit.
inline int RunQuietly(std::vector<std::string> args, const std::filesystem::path& folder = {}) {
  ChildOptions options;
  options.output = ChildStream::Null();
  options.error = ChildStream::Null();
  options.folder = folder;
  options.searchPath = true;
  ChildProcess tool(std::move(args), options);
  tool.Wait();
  return tool.ExitCode().value_or(-1);
}

}  // namespace zm::testing
