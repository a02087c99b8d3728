#pragma once
// A small management-instrumentation service in the shape of WMI, answered
// from /sys: namespaces, WQL queries and result objects with typed
// properties. It serves what the system asks of it:
//   ROOT\MICROSOFT\WINDOWS\STORAGE  class MSFT_PhysicalDisk
//     DeviceId   (text: the packed device number of the disk)
//     MediaType  (integer: 3 rotating disk, 4 solid-state disk, 0 unknown)

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/System/Variant.h"

namespace zm::platform::wmi {

using win32::HRESULT;

constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);

constexpr std::int32_t kMediaTypeUnspecified = 0;
constexpr std::int32_t kMediaTypeHdd = 3;
constexpr std::int32_t kMediaTypeSsd = 4;

// One object of a result set. Property names compare without regard to case.
class ClassObject {
 public:
  void Put(const std::wstring& name, const Variant& value);
  // WBEM_E_NOT_FOUND for a property the object does not have.
  HRESULT Get(const std::wstring& name, Variant& value) const;

 private:
  std::vector<std::pair<std::wstring, Variant>> properties_;
};

// A forward-only result set.
class Enumerator {
 public:
  explicit Enumerator(std::vector<ClassObject> objects) : objects_(std::move(objects)) {}
  // The next object, or WBEM_S_FALSE at the end. The objects are ready
  // before the query returns, so no time-out can run out.
  HRESULT Next(std::uint32_t timeoutMs, ClassObject& object);

 private:
  std::vector<ClassObject> objects_;
  std::size_t next_ = 0;
};

// A connected namespace.
class Services {
 public:
  // language "WQL"; query "SELECT <* | names> FROM <class> [WHERE <name> = <value>]".
  HRESULT ExecQuery(const std::wstring& language, const std::wstring& query, std::unique_ptr<Enumerator>& result) const;
};

// WBEM_E_INVALID_NAMESPACE for a namespace this service does not serve.
HRESULT ConnectServer(const std::wstring& nameSpace, std::unique_ptr<Services>& services);

}  // namespace zm::platform::wmi
