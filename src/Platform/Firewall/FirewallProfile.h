#pragma once
// The authorised-applications firewall interface over the rule store: a
// manager, its local policy and current profile, the profile's list of
// authorised applications, and its entries, each call answering an HRESULT.
// An entry found in the list is the stored one: what is put into it is
// written to the store at once.

#include <string>
#include <vector>

#include "Platform/Firewall/FirewallStore.h"

namespace zm::platform::firewall {

class Application {
 public:
  HRESULT GetName(std::wstring& value) const;
  HRESULT GetProcessImageFileName(std::wstring& value) const;
  HRESULT GetEnabled(bool& value) const;

  HRESULT PutProcessImageFileName(const std::wstring& value);
  HRESULT PutName(const std::wstring& value);
  HRESULT PutEnabled(bool value);

  const ApplicationRecord& Record() const { return record_; }

 private:
  friend class Applications;
  friend class ApplicationEnum;

  template <class Value>
  HRESULT pvt_Get(Call call, const Value& field, Value& value) const;
  template <class Value>
  HRESULT pvt_Put(Call call, Value ApplicationRecord::*field, const Value& value);

  ApplicationRecord record_;
};

// An entry on its own, not yet in the store.
HRESULT CreateApplication(Application& application);

class ApplicationEnum {
 public:
  // S_OK with the next entry, S_FALSE at the end.
  HRESULT Next(Application& application);

 private:
  friend class Applications;
  std::vector<ApplicationRecord> applications_;
  std::size_t next_ = 0;
};

class Applications {
 public:
  using Walk = ApplicationEnum;
  using Item = Application;

  HRESULT NewEnum(ApplicationEnum& walk) const;
  // Replaces the entry of the same program.
  HRESULT Add(const Application& application);
  HRESULT Remove(const std::wstring& processImageFileName);
};

class Profile {
 public:
  HRESULT GetAuthorizedApplications(Applications& applications) const;
};

class LocalPolicy {
 public:
  HRESULT GetCurrentProfile(Profile& profile) const;
};

class Manager {
 public:
  // Connects to the store: it must be readable.
  static HRESULT Create(Manager& manager);
  HRESULT GetLocalPolicy(LocalPolicy& policy) const;
};

}  // namespace zm::platform::firewall
