/*
 * Gives the vtables, value records and id numbers that cross the binary boundary to the 7-Zip
 * library. The compiler cannot check them against the library, so a wrong slot, width or number
 * shows only at run time. Interfaces are named by Guid, counted by AddRef and Release, and hand
 * out values in a PropVariant. An IInArchive reads from the IInStream passed to Open, and during
 * Extract it reports to an IArchiveExtractCallback, whose GetStream supplies the output stream for
 * an item.
 */
#pragma once
// Our declarations of the 7-Zip library's binary interface: ids, value
// layouts and the interfaces the extraction exchanges with it. Written from
// measured facts of Debian's 7z.so (x86-64):
// - HRESULT is 32 bits and every method uses the plain System V convention;
// - IUnknown has three slots (no virtual destructor);
// - wchar_t is UTF-32, and a BSTR is owned by the library's allocator;
// - PROPVARIANT is 16 bytes with its value at offset 8.
// Nothing from outside this library includes this header.

#include <cstdint>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::archive::detail {

using HRESULT = win32::HRESULT;
using BSTR = wchar_t*;

// Passed by address to the library, so the field order and widths are fixed: 4 + 2 + 2 + 8 bytes,
// without padding.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "GUID layout");

// Ids built by InterfaceId share the three leading numbers, so between them only the tail bytes
// decide.
inline bool operator==(const Guid& left, const Guid& right) {
  if (left.data1 != right.data1 || left.data2 != right.data2 || left.data3 != right.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (left.data4[i] != right.data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const Guid& left, const Guid& right) { return !(left == right); }

// Interfaces are {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr Guid InterfaceId(std::uint8_t group, std::uint8_t item) {
  // InterfaceId(0x03, 0x01) gives the tail 00 00 00 03 00 01 00 00, that is
  // {23170F69-40C1-278A-0000-000300010000}.
  return Guid{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, item, 0x00, 0x00}};
}
// Format handlers are {23170F69-40C1-278A-1000-000110ff0000}.
constexpr Guid HandlerId(std::uint8_t format) {
  // HandlerId(0x07) gives {23170F69-40C1-278A-1000-000110070000}: the format is the sixth byte of
  // the tail.
  return Guid{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, format, 0x00, 0x00}};
}

// The standard COM id, which does not follow the 7-Zip pattern of the others.
constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid IID_IProgress = InterfaceId(0x00, 0x05);
constexpr Guid IID_ISequentialInStream = InterfaceId(0x03, 0x01);
constexpr Guid IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
constexpr Guid IID_IInStream = InterfaceId(0x03, 0x03);
constexpr Guid IID_IOutStream = InterfaceId(0x03, 0x04);
constexpr Guid IID_IStreamGetSize = InterfaceId(0x03, 0x06);
constexpr Guid IID_ICryptoGetTextPassword = InterfaceId(0x05, 0x10);
constexpr Guid IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
constexpr Guid IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
constexpr Guid IID_IInArchive = InterfaceId(0x06, 0x60);

constexpr Guid CLSID_Format7z = HandlerId(0x07);

// Value types of PROPVARIANT that the library hands out.
enum : std::uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_FILETIME = 64,
};

// True has all 16 bits set, so a boolVal is best tested against VARIANT_FALSE; a comparison with 1
// would miss it.
constexpr std::int16_t VARIANT_TRUE = -1;
constexpr std::int16_t VARIANT_FALSE = 0;

// Two 32-bit halves of one 64-bit count of 100 ns ticks since 1601: (high << 32) | low. The halves
// are not a 64-bit field, so they have to be joined by shifting.
struct FileTime {
  std::uint32_t low;
  std::uint32_t high;
};

// vt decides which union member may be read: ulVal for VT_UI4, uhVal for VT_UI8, bstrVal for
// VT_BSTR. The four 16-bit words in front put the union at offset 8. Of the types listed above
// only VT_BSTR refers to allocated memory; the others lie in the record itself.
struct PropVariant {
  std::uint16_t vt;
  // The first one carries a precision code with VT_FILETIME; never read.
  std::uint16_t reserved1;
  std::uint16_t reserved2;
  std::uint16_t reserved3;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int64_t hVal;
    std::uint64_t uhVal;
    std::int16_t boolVal;
    BSTR bstrVal;
    FileTime filetime;
  };
};
static_assert(sizeof(PropVariant) == 16, "PROPVARIANT layout");

// Item and archive property ids.
enum : std::uint32_t {
  // These numbers are part of the interface and have gaps, so each one is written out; letting the
  // enum count up would ask for other properties.
  kpidPath = 3,
  kpidName = 4,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidMTime = 12,
  kpidSolid = 13,
  kpidPhySize = 44,
};

// Module properties of GetModuleProp.
enum : std::uint32_t {
  kModuleInterfaceType = 0,
  kModuleVersion = 1,
};

// Ask modes of GetStream/PrepareOperation and operation results.
enum : std::int32_t {
  kAskExtract = 0,
  kAskTest = 1,
  kAskSkip = 2,
};
enum : std::int32_t {
  // The values that the library passes to SetOperationResult; anything but kResultOk means the
  // item did not come out whole.
  kResultOk = 0,
  kResultUnsupportedMethod = 1,
  kResultDataError = 2,
  kResultCrcError = 3,
};

// The order of virtual methods is the order of vtable slots, here and in every interface below:
// adding, removing or moving one shifts all later calls. There is no virtual destructor, so an
// object must never be deleted through an interface pointer; its life ends through Release.
struct IUnknown {
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
};

// Derived methods follow the base's three slots, so Read is the fourth. The count of bytes moved
// comes back through processed, apart from the HRESULT.
struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) = 0;
};

// Seek origins.
enum : std::uint32_t {
  kSeekSet = 0,
  kSeekCur = 1,
  kSeekEnd = 2,
};

// Seek follows Read in the same vtable, so an IInStream can be passed wherever an
// ISequentialInStream is expected.
struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) = 0;
};

struct IOutStream : ISequentialOutStream {
  virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
};

// Derives from IUnknown and not from a stream. A class that implements it beside IInStream has two
// IUnknown bases, and QueryInterface must return the pointer converted to the interface asked for,
// since the two addresses differ.
struct IStreamGetSize : IUnknown {
  virtual HRESULT GetSize(std::uint64_t* size) = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(std::uint64_t total) = 0;
  virtual HRESULT SetCompleted(const std::uint64_t* completed) = 0;
};

// Has the method names of IProgress but not its signatures: here both totals arrive by pointer, so
// one class cannot serve both interfaces with a single SetTotal.
struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) = 0;
};

// Its own methods come after the two of IProgress, so GetStream is the sixth slot. The stream goes
// out through a pointer, and the reference handed over with it is the receiver's to release.
struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream** stream, std::int32_t askMode) = 0;
  virtual HRESULT PrepareOperation(std::int32_t askMode) = 0;
  virtual HRESULT SetOperationResult(std::int32_t result) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

// The slots must stay complete even where a method is not called: without GetNumberOfItems, for
// example, a call to GetProperty would land one slot too early.
struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const std::uint64_t* maxCheckStartPosition,
                       IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(std::uint32_t* count) = 0;
  virtual HRESULT GetProperty(std::uint32_t index, std::uint32_t propId, PropVariant* value) = 0;
  virtual HRESULT Extract(const std::uint32_t* indices, std::uint32_t count, std::int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(std::uint32_t propId, PropVariant* value) = 0;
  virtual HRESULT GetNumberOfProperties(std::uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR* name, std::uint32_t* propId, std::uint16_t* vt) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR* name, std::uint32_t* propId,
                                         std::uint16_t* vt) = 0;
};

// The library's exports.
using CreateObjectFunction = HRESULT (*)(const Guid* classId, const Guid* interfaceId, void** out);
using GetModulePropFunction = HRESULT (*)(std::uint32_t propId, PropVariant* value);
using SysAllocStringFunction = BSTR (*)(const wchar_t* text);
using SysFreeStringFunction = void (*)(BSTR text);
using VariantClearFunction = HRESULT (*)(PropVariant* value);

}  // namespace zm::archive::detail
