#pragma once
// What the extraction knows of one archive item: where it lives in the
// archive, where it goes, and how it ended.

#include <cstdint>

#include "Base/Text/String.h"

namespace zm::archive {

// Statuses of a finished item.
enum : std::int32_t {
  ITEM_STATUS_OK = 0,
  ITEM_STATUS_UNSUPPORTED_METHOD = 1,
  ITEM_STATUS_DATA_ERROR = 2,
  ITEM_STATUS_CRC_ERROR = 3,
  ITEM_STATUS_OTHER = 4,
};

struct EXTRACT_ITEM_INFO {
  std::int32_t status = ITEM_STATUS_OTHER;
  // As the archive stores it.
  String path;
  // Destination folder + the path in native form. Empty when the item may
  // not be written: a name that would leave the destination, or a link.
  String targetPath;
  // Where the item is written first, before it is moved onto its target.
  String tempPath;
  bool isDirectory = false;
  bool attributesDefined = false;
  bool timeDefined = false;
  // Windows attributes; archives made on Linux carry 0x8000 and the mode
  // bits in the upper half.
  std::uint32_t attributes = 0;
  // Last-write time in 100 ns units since 1601.
  std::uint64_t modificationTime = 0;
  std::uint64_t size = 0;
  std::uint32_t index = 0;
};

}  // namespace zm::archive
