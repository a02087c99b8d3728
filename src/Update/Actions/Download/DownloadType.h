#pragma once
// The transport of the patch download, as the configuration names it.

#include <cstdint>

enum DownloadType : std::int32_t {
  DOWNLOAD_TYPE_TORRENT = 1,
  DOWNLOAD_TYPE_HTTP = 2,
  DOWNLOAD_TYPE_COMBINED = 3,
};

// "TORRENT", "HTTP" or "COMBINED"; null for any other value.
const wchar_t* DownloadTypeName(std::int32_t type);
