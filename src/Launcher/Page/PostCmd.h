#pragma once
// One command of the launcher's page: its number and its named fields.

#include <cstdint>
#include <unordered_map>

#include "Base/Text/String.h"

namespace zm::http {

struct PostCmd {
  // -1 when the page named no command, or one the creator does not know.
  std::int32_t command = -1;
  std::unordered_map<String, String> fields;

  // Valid while the record lives; null when there is no such field.
  const wchar_t* GetParam(const wchar_t* name) const;
  bool HasParam(const wchar_t* name) const;
};

}  // namespace zm::http
