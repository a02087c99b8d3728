/*
 * Builds the text that names an archive's volumes, splitting each path at its last slash or
 * backslash. The folder is taken from the first volume alone, so volumes lying elsewhere are still
 * listed by bare name.
 */
#include "Base/Log/VolumeDescription.h"

namespace zm::archive {
namespace {

const wchar_t kSeparators[] = L"/\\";

// "/a/b.001" gives the folder "/a" and, in NameOf, "b.001".
String FolderOf(const String& path) {
  const std::size_t last = path.find_last_of(kSeparators);
  return last == String::npos ? String() : path.substr(0, last);
}

String NameOf(const String& path) {
  const std::size_t last = path.find_last_of(kSeparators);
  return last == String::npos ? path : path.substr(last + 1);
}

}  // namespace

String DescribeVolumes(const std::vector<String>& volumes) {
  if (volumes.empty()) return String();
  if (volumes.size() == 1) return volumes.front() + L"; ";
  String text = L"multivolume archive, path: " + FolderOf(volumes.front()) + L", volumes: ";
  for (const String& volume : volumes) text += NameOf(volume) + L"; ";
  return text;
}

}  // namespace zm::archive
