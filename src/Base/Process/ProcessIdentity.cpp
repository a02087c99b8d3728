/*
 * Answers three identity texts through one lazy cache: each getter hands its slot, its query and a
 * label for the failure log to pvt_Get. One mutex guards all three slots. Instance wires in the
 * real queries.
 */
#include "Base/Process/ProcessIdentity.h"

#include "Base/Process/IdentityQueries.h"
#include "Base/Process/LocationUid.h"

ProcessIdentity& ProcessIdentity::Instance() {
  static std::once_flag once;
  static std::unique_ptr<ProcessIdentity> instance;
  // Concurrent first callers wait here until the object exists, so the dereference below never
  // meets null.
  std::call_once(once, [] {
    instance = std::make_unique<ProcessIdentity>(
        Queries{zm::utils::QueryProcessUserName, zm::utils::QuerySessionUserName, zm::utils::GetOwnLocationUid});
  });
  return *instance;
}

ProcessIdentity::ProcessIdentity(Queries queries) : queries_(std::move(queries)) {}

zm::String ProcessIdentity::GetProcessUser() { return pvt_Get(processUser_, queries_.processUser, L"process user"); }

zm::String ProcessIdentity::GetSessionUser() { return pvt_Get(sessionUser_, queries_.sessionUser, L"session user"); }

zm::String ProcessIdentity::GetLocationUid() {
  return pvt_Get(locationUid_, queries_.locationUid, L"process location uid");
}

zm::String ProcessIdentity::pvt_Get(std::optional<zm::String>& cache, const Query& query, const wchar_t* what) {
  // Held during the query too, so two threads cannot ask the same thing twice. A query must not
  // call back into this object, as the mutex is not recursive.
  std::lock_guard<std::mutex> guard(lock_);
  if (!cache) {
    zm::String value;
    const zm::win32::HRESULT hr = query(value);
    if (zm::win32::Failed(hr)) {
      zm::utils::ReportIdentityFailure(what, hr);
      // The query may have left partial text; the cached empty value also keeps a failure from
      // being retried.
      value.clear();
    }
    cache = value;
  }
  return *cache;
}
