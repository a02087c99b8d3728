#pragma once
// What every object the 7-Zip library calls back needs: an atomic reference
// count, and a wall that no C++ exception crosses (the library cannot
// unwind one; the process would end).

#include <atomic>
#include <cstdint>
#include <new>

#include "Engines/Archive/detail/SevenZipInterfaces.h"

namespace zm::archive::detail {

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// Runs body and turns any exception into a result: E_OUTOFMEMORY for a
// failed allocation, E_FAIL for everything else.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return win32::E_OUTOFMEMORY;
  } catch (...) {
    return win32::E_FAIL;
  }
}

// The IUnknown slots of a class of ours that implements the interfaces in
// its list. Derived gives Answer(iid): the interface pointer for an id it
// offers, or null. The count starts at 0; the object deletes itself when a
// Release brings it back to 0.
template <typename Derived, typename... Interfaces>
class LibraryObject : public Interfaces... {
 public:
  std::uint32_t AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    return Guarded([&]() -> HRESULT {
      if (!out) return win32::E_POINTER;
      *out = static_cast<Derived*>(this)->Answer(iid);
      if (!*out) return E_NOINTERFACE;
      AddRef();
      return win32::S_OK;
    });
  }

 protected:
  LibraryObject() = default;
  ~LibraryObject() = default;

 private:
  std::atomic<std::uint32_t> references_{0};
};

}  // namespace zm::archive::detail
