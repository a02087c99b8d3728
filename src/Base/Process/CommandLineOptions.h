#pragma once
// The command line as named options ("-session_id"), each with the values
// that followed it.

#include <map>
#include <set>
#include <vector>

#include "Base/Text/String.h"

class CommandLineOptions {
 public:
  // Parses the text when it is not null.
  explicit CommandLineOptions(const wchar_t* commandLine = nullptr);

  // Empties the set and splits the text at spaces. A token that begins with
  // a double quote runs to the next one (both kept) or to the end. A token
  // "-x" whose second character is not a digit opens an option (given again,
  // it keeps its values); other tokens are values of the option opened last,
  // and are dropped before the first option. Answers the number of options.
  int Parse(const wchar_t* commandLine);

  // Names with their "-", compared with case.
  bool Has(const zm::String& name) const;
  std::set<zm::String> GetOptionNames() const;
  // Null when the option was not given or has no value at index; valid
  // until the next Parse.
  const wchar_t* GetValue(const zm::String& name, unsigned index) const;
  unsigned GetValueCount(const zm::String& name) const;

 private:
  std::map<zm::String, std::vector<zm::String>> options_;
};

namespace zm::utils {

// The one text Parse takes, from a program's arguments (argv[1] on): joined
// by spaces, an argument that is empty or holds a blank put in double quotes,
// so each argument comes back from Parse as exactly one token. An argument
// that holds a double quote cannot be kept whole: it is logged and left out.
String JoinCommandLine(int argc, const char* const* argv);

}  // namespace zm::utils
