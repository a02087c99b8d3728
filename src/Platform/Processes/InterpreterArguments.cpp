#include "Platform/Processes/InterpreterArguments.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zm::platform {

namespace {

// How one interpreter reads its options. Letters it does not name here are
// taken as flags.
struct OptionSyntax {
  // "+o name" is an option as "-o name" is (shells).
  bool plusOptions;
  // A lone "-" reads the program from standard input (python, perl); for a
  // shell it ends the options as "--" does.
  bool loneDashReadsInput;
  // Letters that take a value: the next argument ...
  std::string_view valueLetters;
  // ... or, when more of the cluster follows them, that rest (getopt's
  // "-oerrexit"); bash and dash always take the next argument and read the
  // cluster on ("-euo pipefail").
  bool valueMayBeAttached;
  // Letters that take the rest of their cluster and never the next
  // argument (perl's -Mstrict, -i.bak).
  std::string_view attachedOnlyLetters;
  // Letters after which no script file runs: commands given inline or read
  // from standard input.
  std::string_view noScriptLetters;
  // Long options whose value is the next argument.
  std::vector<std::string_view> longValueOptions;
  // Long options that one dash introduces too (bash's "-rcfile f", "-norc"),
  // which must not be read as clusters of letters.
  std::vector<std::string_view> singleDashLongOptions;
  // Perl's -l and -0 take the digits after them, -d an optional ":module".
  bool perlSwitches;
};

const OptionSyntax kPosixShell{true, false, "o", false, "", "cs", {}, {}, false};
const OptionSyntax kBash{true,
                         false,
                         "oO",
                         false,
                         "",
                         "cs",
                         {"rcfile", "init-file"},
                         {"debug", "debugger", "dump-po-strings", "dump-strings", "help", "init-file", "login",
                          "noediting", "noprofile", "norc", "posix", "pretty-print", "protected", "rcfile",
                          "restricted", "verbose", "version", "wordexp"},
                         false};
// ksh93's -R file, mksh's -T tty.
const OptionSyntax kKornShell{true, false, "oRT", true, "", "cs", {}, {}, false};
const OptionSyntax kZsh{true, false, "o", true, "", "cs", {"emulate"}, {}, false};
const OptionSyntax kPython{false, true, "cmWXQ", true, "", "cm", {"check-hash-based-pycs"}, {}, false};
const OptionSyntax kPerl{false, true, "eEI", true, "CDFimMVx", "eE", {}, {}, true};

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file name without a version after it: python3.11, perl5.36.0.
std::string InterpreterName(const std::string& executable) {
  std::string name = BaseName(executable);
  while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.')) {
    name.pop_back();
  }
  return name;
}

const OptionSyntax* SyntaxOf(const std::string& name) {
  if (name == "sh" || name == "ash" || name == "dash") return &kPosixShell;
  if (name == "bash") return &kBash;
  if (name == "ksh" || name == "mksh") return &kKornShell;
  if (name == "zsh") return &kZsh;
  if (name == "python") return &kPython;
  if (name == "perl") return &kPerl;
  return nullptr;
}

bool Contains(std::string_view letters, char letter) { return letters.find(letter) != std::string_view::npos; }

// Where a perl switch that reads on after its letter at index ends.
std::size_t PerlSwitchEnd(const std::string& cluster, std::size_t index) {
  const auto skip = [&](std::size_t at, const char* digits) {
    while (at < cluster.size() && Contains(digits, cluster[at])) ++at;
    return at;
  };
  switch (cluster[index]) {
    case 'l':
      return skip(index + 1, "01234567") - 1;
    case '0':
      if (index + 1 < cluster.size() && (cluster[index + 1] == 'x' || cluster[index + 1] == 'X')) {
        return skip(index + 2, "0123456789abcdefABCDEF") - 1;
      }
      return skip(index + 1, "01234567") - 1;
    case 'd': {
      std::size_t at = index + 1;
      if (at < cluster.size() && cluster[at] == 't') ++at;
      if (at < cluster.size() && (cluster[at] == ':' || cluster[at] == '=')) return cluster.size();
      return at - 1;
    }
    default:
      return index;
  }
}

// Reads the letters of one cluster (without its "-" or "+"): how many of
// the next arguments its values take, and whether one letter means no
// script runs.
std::size_t ReadCluster(const OptionSyntax& syntax, const std::string& cluster, bool& noScript) {
  std::size_t values = 0;
  for (std::size_t index = 0; index < cluster.size(); ++index) {
    const char letter = cluster[index];
    if (Contains(syntax.noScriptLetters, letter)) noScript = true;
    if (Contains(syntax.valueLetters, letter)) {
      if (!syntax.valueMayBeAttached) {
        ++values;
        continue;
      }
      return index + 1 == cluster.size() ? values + 1 : values;
    }
    if (Contains(syntax.attachedOnlyLetters, letter)) return values;
    if (syntax.perlSwitches) index = PerlSwitchEnd(cluster, index);
  }
  return values;
}

bool IsOneOf(const std::vector<std::string_view>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ScriptAfterOptions(const OptionSyntax& syntax, const std::vector<std::string>& arguments, std::size_t first,
                        std::string& script) {
  bool optionsEnded = false;
  for (std::size_t index = first; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "-" && syntax.loneDashReadsInput) return false;
    if (!optionsEnded && (argument == "--" || argument == "-")) {
      optionsEnded = true;
      continue;
    }
    const bool option = argument.size() > 1 && (argument[0] == '-' || (syntax.plusOptions && argument[0] == '+'));
    if (optionsEnded || !option) {
      script = argument;
      return !script.empty();
    }
    if (argument[0] == '-' && argument[1] == '-') {
      if (IsOneOf(syntax.longValueOptions, argument.substr(2))) ++index;
      continue;
    }
    if (argument[0] == '-' && IsOneOf(syntax.singleDashLongOptions, argument.substr(1))) {
      if (IsOneOf(syntax.longValueOptions, argument.substr(1))) ++index;
      continue;
    }
    bool noScript = false;
    index += ReadCluster(syntax, argument.substr(1), noScript);
    if (noScript) return false;
  }
  return false;
}

}  // namespace

bool IsScriptInterpreter(const std::string& executable) {
  const std::string name = InterpreterName(executable);
  return name == "busybox" || SyntaxOf(name) != nullptr;
}

bool InterpreterScriptOf(const std::string& executable, const std::vector<std::string>& arguments,
                         std::string& script) {
  const std::string name = InterpreterName(executable);
  if (arguments.empty()) return false;
  if (name != "busybox") {
    const OptionSyntax* syntax = SyntaxOf(name);
    return syntax && ScriptAfterOptions(*syntax, arguments, 1, script);
  }
  // Busybox runs the program its first argument names ("-sh" for a login
  // shell), or, called as busybox, the one its second argument names; only
  // its shells run scripts.
  std::string applet = BaseName(arguments[0]);
  std::size_t first = 1;
  if (applet == "busybox") {
    if (arguments.size() < 2) return false;
    applet = BaseName(arguments[1]);
    first = 2;
  }
  if (!applet.empty() && applet[0] == '-') applet.erase(0, 1);
  const bool shell = applet == "sh" || applet == "ash" || applet == "hush" || applet == "bash";
  return shell && ScriptAfterOptions(kPosixShell, arguments, first, script);
}

}  // namespace zm::platform
