#pragma once
// The script an interpreter's command line names, read the way that
// interpreter reads its options.

#include <string>
#include <vector>

namespace zm::platform {

// True when the executable is a script interpreter this reader knows: a
// shell (sh, ash, dash, bash, ksh, mksh, zsh, busybox), python or perl, told
// by its file name with a version after it ignored.
bool IsScriptInterpreter(const std::string& executable);

// The script that the arguments (the program's own name first) give the
// interpreter executable: the first argument after the options, the values
// of options that take one skipped ("bash -euo pipefail f", "perl -I lib f",
// "python -W ignore f"). False for other programs and when no script file
// runs: commands given inline (-c, python -m, perl -e) or read from standard
// input (-s, python's and perl's "-").
bool InterpreterScriptOf(const std::string& executable, const std::vector<std::string>& arguments,
                         std::string& script);

}  // namespace zm::platform
