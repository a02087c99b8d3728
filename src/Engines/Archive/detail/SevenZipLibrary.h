#pragma once
// The process-wide holder of the 7-Zip archive library: loads it once,
// hands out its archive objects, and gives the rest of the engine the
// library's own string and variant functions (text the library allocates
// must go back to its allocator).

#include <mutex>

#include "Base/Text/String.h"
#include "Engines/Archive/detail/SevenZipInterfaces.h"

namespace zm::archive {

using detail::Guid;
using detail::HRESULT;
using detail::PropVariant;

// The name the engine asks for.
extern const wchar_t* const kSevenZipLibraryName;

// Libraries older than 23.01 speak another interface.
constexpr std::uint32_t kOldestLibraryVersion = (23u << 16) | 1u;

class SevenZipLibrary {
 public:
  static SevenZipLibrary& Instance();

  // A bare file name (the Windows name, e.g. "7z.dll") is looked for in
  // the program's own folder only, under its native name; a path is taken
  // as it is. The library must export what the engine uses, be of the
  // interface kind without virtual destructors, and not be older than
  // 23.01. True when loaded and bound.
  bool Load(const String& name);
  bool IsLoaded();
  void Unload();
  // E_FAIL when nothing is bound.
  HRESULT CreateObject(const Guid* classId, const Guid* interfaceId, void** out);

  // Frees what a PROPVARIANT holds and empties it; a variant without
  // allocated text needs no library.
  void ClearVariant(PropVariant& value);

  ~SevenZipLibrary();
  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

 private:
  SevenZipLibrary() = default;
  bool pvt_Bind();

  std::recursive_mutex lock_;
  String loadedName_;
  void* module_ = nullptr;
  detail::CreateObjectFunction create_ = nullptr;
  detail::VariantClearFunction variantClear_ = nullptr;
};

namespace detail {

// A PROPVARIANT that starts empty and is cleared through the library.
class ScopedPropVariant {
 public:
  ScopedPropVariant() : value_{} {}
  ~ScopedPropVariant() { Clear(); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;

  void Clear() { SevenZipLibrary::Instance().ClearVariant(value_); }
  PropVariant* get() { return &value_; }
  const PropVariant& operator*() const { return value_; }
  const PropVariant* operator->() const { return &value_; }

 private:
  PropVariant value_;
};

}  // namespace detail
}  // namespace zm::archive
