// Stands in for an unfit archive library: exports of the right names with
// the wrong answers, built once per kind (FAKE_INTERFACE_KIND and
// FAKE_VERSION; without them there are no module properties).

#include <cstdint>
#include <cstring>

namespace {

struct Value {
  std::uint16_t vt;
  std::uint16_t reserved[3];
  std::uint64_t value;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CreateObject(const void*, const void*, void** out) {
  if (out) *out = nullptr;
  return static_cast<std::int32_t>(0x80004005u);
}

#ifdef FAKE_VERSION
extern "C" __attribute__((visibility("default"))) std::int32_t GetModuleProp(std::uint32_t id, Value* value) {
  std::memset(value, 0, sizeof(*value));
  value->vt = 19;  // VT_UI4
  value->value = id == 0 ? FAKE_INTERFACE_KIND : FAKE_VERSION;
  return 0;
}
#endif
