#pragma once
// The launcher's thin client of the management service: connect to one
// namespace, run one WQL query, read one property per result object.
// Failures come back as reason texts, never as exceptions.

#include <cstdint>
#include <memory>
#include <optional>

#include "Base/Text/String.h"
#include "Platform/System/Variant.h"
#include "Platform/System/Wmi.h"

namespace zm {

class WmiQueryResult {
 public:
  explicit WmiQueryResult(std::unique_ptr<platform::wmi::Enumerator> enumerator);

  // The property of the next object of the result set (each read consumes
  // one object). Absent, with the reason, when there is no next object or
  // the property is missing or NULL.
  std::optional<platform::Variant> GetProperty(const wchar_t* name, std::uint32_t timeoutMs, String& reason);
  // The integer field of that value, whatever its type.
  std::optional<std::int32_t> GetIntProperty(const wchar_t* name, std::uint32_t timeoutMs, String& reason);

 private:
  std::unique_ptr<platform::wmi::Enumerator> enumerator_;
};

class WmiConnection {
 public:
  WmiConnection() = default;
  WmiConnection(const WmiConnection&) = delete;
  WmiConnection& operator=(const WmiConnection&) = delete;

  // S_OK, or the failing call's HRESULT.
  platform::wmi::HRESULT Connect(const wchar_t* nameSpace);
  bool IsConnected() const { return services_ != nullptr; }

  // Null, with the reason, when not connected or the query fails.
  std::shared_ptr<WmiQueryResult> ExecQuery(const std::string& query, String& reason);

 private:
  std::unique_ptr<platform::wmi::Services> services_;
};

}  // namespace zm
