#include "Launcher/Page/PostCmdCreator.h"

#include <string>

#include "Base/Http/UrlUnescape.h"

namespace zm::http {

std::unique_ptr<PostCmd> PostCmdCreator::Create(const wchar_t* url, const char* body) const {
  const wchar_t* prefix = GetPrefix();
  // Only a navigation to the pseudo-URL itself is a command; a page URL that
  // merely mentions it (in a query, say) is not.
  if (!url || !prefix || std::wstring(url).rfind(prefix, 0) != 0) return nullptr;

  auto command = std::make_unique<PostCmd>();
  const std::string form = body ? body : "";
  std::size_t begin = 0;
  while (begin < form.size()) {
    std::size_t end = form.find('&', begin);
    if (end == std::string::npos) end = form.size();
    const std::string piece = form.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;

    // Names are taken as they come, escapes and all.
    const String name(piece.substr(0, equals).c_str());
    String value;
    if (!UrlUnescapeToString(piece.substr(equals + 1), value)) continue;
    // The last "cmd" decides the number; the first value of a name stays.
    if (name == L"cmd") command->command = GetCommandIndex(value.c_str());
    command->fields.emplace(name, value);
  }
  return command;
}

}  // namespace zm::http
