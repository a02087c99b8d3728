/*
 * Converts paths between wide text and the UTF-8 form given to the system, and splits UTF-8 paths
 * at their last separator.
 */
#include "Base/Files/NativePath.h"

namespace zm::utils {

std::string ToNativePath(const wchar_t* path) {
  String text(path);
  // Noted before the trim, which turns "/" into empty text as well.
  const bool rooted = !text.empty() && text[0] == L'/';
  text.TrimRight(L"\\/");
  if (text.empty() && rooted) return "/";
  return text.ToUtf8();
}

String FromNativePath(const std::string& path) { return String(path.c_str()); }

std::string FolderPart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  // For /name the result is empty too, just as without a separator.
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string NamePart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace zm::utils
