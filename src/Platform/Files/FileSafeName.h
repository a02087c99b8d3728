#pragma once
// Names chosen by programs (object names, registry value names) become file
// names: letters, digits, ".", "_" and "-" stay, every other byte of the
// UTF-8 form becomes %XX, so two names never share a file and none can
// climb out of its folder.

#include <string>

namespace zm::platform {

std::string FileSafeName(const std::string& utf8);

}  // namespace zm::platform
