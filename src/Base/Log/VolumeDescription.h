#pragma once
// How log lines name the volumes of a patch archive.

#include <vector>

#include "Base/Text/String.h"

namespace zm::archive {

// "" for no volume; "<path>; " for one; for several "multivolume archive,
// path: <folder of the first>, volumes: <name>; <name>; ...".
String DescribeVolumes(const std::vector<String>& volumes);

}  // namespace zm::archive
