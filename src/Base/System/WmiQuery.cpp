/*
 * Runs WQL queries over a connection and reads one property per result object. Connect has to fill
 * services_ before ExecQuery can work; ExecQuery wraps the enumerator in a WmiQueryResult, and
 * GetProperty moves that enumerator on with each call. Error codes of the query and read calls are
 * turned into reason texts.
 */
#include "Base/System/WmiQuery.h"

#include "Base/Errors/ErrorText.h"

namespace zm {

using platform::Variant;
using platform::wmi::HRESULT;

WmiQueryResult::WmiQueryResult(std::unique_ptr<platform::wmi::Enumerator> enumerator)
    : enumerator_(std::move(enumerator)) {}

std::optional<Variant> WmiQueryResult::GetProperty(const wchar_t* name, std::uint32_t timeoutMs, String& reason) {
  if (!enumerator_) return std::nullopt;
  platform::wmi::ClassObject object;
  const HRESULT next = enumerator_->Next(timeoutMs, object);
  // Compared with S_OK instead of tested with Failed, because WMI reports the end of the set and a
  // timeout as success codes.
  if (next != win32::S_OK) {
    reason = utils::FormatErrorCode(L"Unablet to get WMI Object", next);
    return std::nullopt;
  }
  Variant value;
  const HRESULT got = object.Get(name, value);
  // A property that exists but holds NULL counts as absent too, so a returned value is never
  // VT_NULL.
  if (win32::Failed(got) || value.Type() == platform::VT_NULL) {
    reason = utils::FormatErrorCode(L"Unablet to get property from WMI object", got);
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> WmiQueryResult::GetIntProperty(const wchar_t* name, std::uint32_t timeoutMs,
                                                           String& reason) {
  const std::optional<Variant> value = GetProperty(name, timeoutMs, reason);
  if (!value) return std::nullopt;
  return value->lVal();
}

HRESULT WmiConnection::Connect(const wchar_t* nameSpace) {
  // A null namespace goes on as an empty string. The call fills services_, which is what
  // IsConnected looks at.
  return platform::wmi::ConnectServer(nameSpace ? nameSpace : L"", services_);
}

std::shared_ptr<WmiQueryResult> WmiConnection::ExecQuery(const std::string& query, String& reason) {
  if (!IsConnected()) {
    reason = L"WMI connection is not initialized";
    return nullptr;
  }
  std::unique_ptr<platform::wmi::Enumerator> enumerator;
  const HRESULT result = services_->ExecQuery(L"WQL", String(query.c_str()), enumerator);
  if (win32::Failed(result)) {
    reason = utils::FormatErrorCode(L"Unable to execute WMI query", result);
    return nullptr;
  }
  // The enumerator moves into the result, which owns it from here on.
  return std::make_shared<WmiQueryResult>(std::move(enumerator));
}

}  // namespace zm
