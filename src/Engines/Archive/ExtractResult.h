#pragma once
// How one operation of the patch extractor ended.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::archive {

// Kinds of a result.
enum : std::int32_t {
  // Success, a cancel (E_ABORT), or an engine failure no item explains.
  EXTRACT_KIND_NONE = 0,
  // The archive's data cannot be read: its item list, or an item's bytes.
  EXTRACT_KIND_ARCHIVE = 1,
  // The folders could not be made, or an item failed otherwise.
  EXTRACT_KIND_ITEM = 2,
  // The call does not fit the extractor's state or its arguments.
  EXTRACT_KIND_CALL = 3,
};

struct ExtractResult {
  // An HRESULT, or the plain Windows code an operation gave (such as 112).
  win32::HRESULT code = win32::S_OK;
  std::int32_t kind = EXTRACT_KIND_NONE;
  // The archive path of the item that failed; empty otherwise.
  String text;
};

}  // namespace zm::archive
