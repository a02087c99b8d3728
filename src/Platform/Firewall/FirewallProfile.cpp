/*
 * Carries the authorised-applications calls over to the rule store, asking TakeFault first in
 * each. Manager, LocalPolicy and Profile hold no data and only lead to Applications, which reads,
 * adds and removes entries. A walk copies the stored records at its start and hands them out as
 * Application objects, whose id links them to the store.
 */
#include "Platform/Firewall/FirewallProfile.h"

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform::firewall {

template <class Value>
HRESULT Application::pvt_Get(Call call, const Value& field, Value& value) const {
  if (const HRESULT fault = TakeFault(call)) return fault;
  value = field;
  return win32::S_OK;
}

// The member pointer names the field to change, so one body serves the three puts.
template <class Value>
HRESULT Application::pvt_Put(Call call, Value ApplicationRecord::*field, const Value& value) {
  if (const HRESULT fault = TakeFault(call)) return fault;
  // With id 0 the entry is not stored yet, and the value waits in the object until
  // Applications::Add.
  if (record_.id == 0) {
    record_.*field = value;
    return win32::S_OK;
  }
  ApplicationRecord changed = record_;
  changed.*field = value;
  const HRESULT result = store::UpdateApplication(changed);
  // The object takes the new value only once the store has it; if the entry was removed meanwhile,
  // the update fails and record_ stays as it was.
  if (result == win32::S_OK) record_ = changed;
  return result;
}

HRESULT Application::GetName(std::wstring& value) const {
  return pvt_Get(Call::ApplicationGetName, record_.name, value);
}
HRESULT Application::GetProcessImageFileName(std::wstring& value) const {
  return pvt_Get(Call::ApplicationGetProcessImageFileName, record_.processImageFileName, value);
}
HRESULT Application::GetEnabled(bool& value) const {
  return pvt_Get(Call::ApplicationGetEnabled, record_.enabled, value);
}

HRESULT Application::PutProcessImageFileName(const std::wstring& value) {
  return pvt_Put(Call::ApplicationPutProcessImageFileName, &ApplicationRecord::processImageFileName, value);
}
HRESULT Application::PutName(const std::wstring& value) {
  return pvt_Put(Call::ApplicationPutName, &ApplicationRecord::name, value);
}
HRESULT Application::PutEnabled(bool value) {
  return pvt_Put(Call::ApplicationPutEnabled, &ApplicationRecord::enabled, value);
}

HRESULT CreateApplication(Application& application) {
  if (const HRESULT fault = TakeFault(Call::CreateApplication)) return fault;
  // Clears an id left from earlier use, so that puts prepare a new entry and do not alter a stored
  // one.
  application = Application();
  return win32::S_OK;
}

HRESULT ApplicationEnum::Next(Application& application) {
  if (const HRESULT fault = TakeFault(Call::ApplicationsEnumNext)) return fault;
  // At the end the caller's application is left as it was, and further calls give S_FALSE again.
  if (next_ >= applications_.size()) return win32::S_FALSE;
  application = Application();
  application.record_ = applications_[next_++];
  return win32::S_OK;
}

HRESULT Applications::NewEnum(ApplicationEnum& walk) const {
  if (const HRESULT fault = TakeFault(Call::ApplicationsNewEnum)) return fault;
  // Sets the position back to 0 and leaves no old entries behind should the read fail.
  walk = ApplicationEnum();
  return store::ReadApplications(walk.applications_);
}

HRESULT Applications::Add(const Application& application) {
  if (const HRESULT fault = TakeFault(Call::ApplicationsAdd)) return fault;
  // AddApplication sets the id of the record it is given, here a copy. The caller's object does
  // not become the stored entry.
  ApplicationRecord record = application.record_;
  return store::AddApplication(record);
}

HRESULT Applications::Remove(const std::wstring& processImageFileName) {
  if (const HRESULT fault = TakeFault(Call::ApplicationsRemove)) return fault;
  // Matches the program without regard to letter case and answers with an error when no entry has
  // it.
  return store::RemoveApplication(processImageFileName);
}

HRESULT Profile::GetAuthorizedApplications(Applications& applications) const {
  if (const HRESULT fault = TakeFault(Call::GetAuthorizedApplications)) return fault;
  applications = Applications();
  return win32::S_OK;
}

HRESULT LocalPolicy::GetCurrentProfile(Profile& profile) const {
  if (const HRESULT fault = TakeFault(Call::GetCurrentProfile)) return fault;
  profile = Profile();
  return win32::S_OK;
}

HRESULT Manager::Create(Manager& manager) {
  if (const HRESULT fault = TakeFault(Call::CreateManager)) return fault;
  manager = Manager();
  // Opens the store once for reading, so that an unreadable one is reported here and not first at
  // a later call.
  return store::Check();
}

HRESULT Manager::GetLocalPolicy(LocalPolicy& policy) const {
  if (const HRESULT fault = TakeFault(Call::GetLocalPolicy)) return fault;
  policy = LocalPolicy();
  return win32::S_OK;
}

}  // namespace zm::platform::firewall
