#pragma once
// Whether the process runs as administrator. There is no elevation on this
// platform: the administrator is the superuser (effective uid 0).
//
// Tests, which often run as root, fake the other answer:
//   VELMORA_TEST_NOT_ADMIN           set: the process is no administrator

namespace zm::utils {

constexpr const char* kNotAdministratorVariable = "VELMORA_TEST_NOT_ADMIN";

bool IsUserAdmin();

}  // namespace zm::utils
