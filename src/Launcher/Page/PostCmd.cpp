/*
 * Looks up a command's fields by name; HasParam goes through GetParam, so a null name counts as
 * absent in both.
 */
#include "Launcher/Page/PostCmd.h"

namespace zm::http {

const wchar_t* PostCmd::GetParam(const wchar_t* name) const {
  if (!name) return nullptr;
  const auto found = fields.find(String(name));
  return found != fields.end() ? found->second.c_str() : nullptr;
}

bool PostCmd::HasParam(const wchar_t* name) const { return GetParam(name) != nullptr; }

}  // namespace zm::http
