/*
 * Splits a command line into options with their values and, in the other direction, joins program
 * arguments into text that Parse can split again. Parse fills a map from option name to value
 * list, and the query methods only read that map. Quotes stay part of a token in both directions,
 * so callers of GetValue see them.
 */
#include "Base/Process/CommandLineOptions.h"

#include <cwchar>

#include "Base/Log/Log.h"

namespace {

// Only the space separates tokens; a tab belongs to its token.
bool IsBlank(wchar_t c) { return c == L' '; }

}  // namespace

CommandLineOptions::CommandLineOptions(const wchar_t* commandLine) {
  if (commandLine) Parse(commandLine);
}

int CommandLineOptions::Parse(const wchar_t* commandLine) {
  options_.clear();
  std::vector<zm::String>* current = nullptr;
  const wchar_t* at = commandLine ? commandLine : L"";
  while (*at) {
    if (IsBlank(*at)) {
      ++at;
      continue;
    }
    const wchar_t* end = at;
    if (*at == L'"') {
      const wchar_t* closing = std::wcschr(at + 1, L'"');
      // An unclosed quote takes the rest of the text as one token. After a closing quote a new
      // token starts at once, even without a space.
      end = closing ? closing + 1 : at + std::wcslen(at);
    } else {
      while (*end && !IsBlank(*end)) ++end;
    }
    zm::String token(at, end);
    at = end;
    // The digit test keeps negative numbers as values: in "-x -5" the option "-x" gets the value
    // "-5". A quoted token starts with the quote, so it is a value even if a dash follows.
    if (token[0] == L'-' && !(token.size() > 1 && token[1] >= L'0' && token[1] <= L'9')) {
      // Creates the entry or finds the earlier one. The pointer stays good while more options are
      // added, because inserting into a std::map does not move its elements.
      current = &options_[token];
    } else if (current) {
      current->push_back(std::move(token));
    }
  }
  return static_cast<int>(options_.size());
}

bool CommandLineOptions::Has(const zm::String& name) const { return options_.count(name) != 0; }

std::set<zm::String> CommandLineOptions::GetOptionNames() const {
  std::set<zm::String> names;
  for (const auto& option : options_) names.insert(option.first);
  return names;
}

const wchar_t* CommandLineOptions::GetValue(const zm::String& name, unsigned index) const {
  const auto found = options_.find(name);
  if (found == options_.end() || index >= found->second.size()) return nullptr;
  return found->second[index].c_str();
}

unsigned CommandLineOptions::GetValueCount(const zm::String& name) const {
  const auto found = options_.find(name);
  return found == options_.end() ? 0 : static_cast<unsigned>(found->second.size());
}

namespace zm::utils {

String JoinCommandLine(int argc, const char* const* argv) {
  String text;
  for (int i = 1; i < argc; ++i) {
    const String argument(argv[i]);
    // The option syntax has no escape for a double quote: such an argument
    // would end its quoted token early and the rest would turn into tokens
    // of its own, options included.
    if (argument.find(L'"') != String::npos) {
      WriteLog(LOG_WARNING, String::Format(L"Command-line argument refused, it holds a double quote: %s", argument));
      continue;
    }
    if (!text.empty()) text += L' ';
    // An empty argument needs the quotes too, or it would vanish between two spaces. The arguments
    // -x and "a b" join to -x "a b", which Parse reads as one option with one value.
    const bool quote = argument.empty() || argument.find(L' ') != String::npos;
    text += quote ? String(L"\"" + argument + L"\"") : argument;
  }
  return text;
}

}  // namespace zm::utils
