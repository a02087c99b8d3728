#pragma once
// Who and where the running program is: process user, session user and
// location uid, each asked once per process. A failed answer is logged once
// and stays the empty text.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

class ProcessIdentity {
 public:
  using Query = std::function<zm::win32::HRESULT(zm::String&)>;
  struct Queries {
    Query processUser;
    Query sessionUser;
    Query locationUid;
  };

  // The process's object, created on first use.
  static ProcessIdentity& Instance();

  // Tests build their own with replaced queries.
  explicit ProcessIdentity(Queries queries);

  zm::String GetProcessUser();
  zm::String GetSessionUser();
  zm::String GetLocationUid();

 private:
  zm::String pvt_Get(std::optional<zm::String>& cache, const Query& query, const wchar_t* what);

  std::mutex lock_;
  Queries queries_;
  std::optional<zm::String> processUser_;
  std::optional<zm::String> sessionUser_;
  std::optional<zm::String> locationUid_;
};
