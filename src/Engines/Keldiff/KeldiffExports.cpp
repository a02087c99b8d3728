// The five functions the shared diff library exports.

#include "Engines/Keldiff/Keldiff.h"
#include "Engines/Keldiff/KeldiffObject.h"

namespace {

constexpr int kMajorVersion = 7;
constexpr int kMinorVersion = 9;

}  // namespace

KELDIFF_EXPORT keldiff::keldiffInterface* getKeldiff() { return new keldiff::keldiffobj(); }

// The cast back to the concrete type is needed because the interface's destructor is protected and
// not virtual. Null is accepted, as deleting null does nothing.
KELDIFF_EXPORT void releaseKelDiff(keldiff::keldiffInterface* object) {
  delete static_cast<keldiff::keldiffobj*>(object);
}

// The array is static, so the caller must not free it.
KELDIFF_EXPORT const wchar_t* const* getValidDecodeExtList(int* count) {
  if (count) *count = keldiff::kDecodeExtensionCount;
  return keldiff::kDecodeExtensions;
}

KELDIFF_EXPORT int getMajorVersion() { return kMajorVersion; }

KELDIFF_EXPORT int getMinorVersion() { return kMinorVersion; }
