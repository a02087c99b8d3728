/*
 * Turns a transport number into a static string, which the caller must not free.
 */
#include "Update/Actions/Download/DownloadType.h"

const wchar_t* DownloadTypeName(std::int32_t type) {
  switch (type) {
    case DOWNLOAD_TYPE_TORRENT: return L"TORRENT";
    case DOWNLOAD_TYPE_HTTP: return L"HTTP";
    case DOWNLOAD_TYPE_COMBINED: return L"COMBINED";
    default: return nullptr;
  }
}
