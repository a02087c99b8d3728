/*
 * Finds which of the given systemd units are active by asking the manager for each unit's object
 * path and then that object for its ActiveState. One connection serves the whole list, and the
 * active units come back in the order asked. A unit that is not loaded is passed over; any other
 * failure ends the query and drops what was found so far, so Done speaks for the whole list.
 */
#include "Platform/Firewall/SystemdUnits.h"

#include "Platform/Desktop/SystemBus.h"

namespace zm::platform::firewall {
namespace {

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kNoSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr int kUnitTimeoutMs = 5000;

// A oneshot firewall unit is "activating" while it loads its rules, which
// then hold.
bool CountsAsActive(const std::string& state) {
  // Other states, such as "inactive", "failed" and "deactivating", count as not active.
  return state == "active" || state == "activating" || state == "reloading";
}

UnitStates Unusable(const BusFailure& failure) {
  return UnitStates{failure.Absent() ? HostOutcome::NotRunning : HostOutcome::Failed, failure.Described(), {}};
}

}  // namespace

UnitStates ActiveSystemdUnits(const std::vector<std::string>& units) {
  BusFailure failure;
  const SystemBusConnection connection(failure);
  if (!connection.Connected()) return Unusable(failure);
  UnitStates states{HostOutcome::Done, "", {}};
  for (const std::string& unit : units) {
    const BusReply path =
        connection.Call(kSystemd, kManagerPath, kManagerInterface, "GetUnit", g_variant_new("(s)", unit.c_str()),
                        "(o)", G_DBUS_CALL_FLAGS_NO_AUTO_START, kUnitTimeoutMs, failure);
    if (!path) {
      // This error is a normal answer, so it must be tested before Unusable, which would let one
      // absent unit fail the whole list.
      if (failure.name == kNoSuchUnit) continue;
      return Unusable(failure);
    }
    const gchar* unitPath = nullptr;
    g_variant_get(path.get(), "(&o)", &unitPath);
    const BusReply state = connection.Call(kSystemd, unitPath, "org.freedesktop.DBus.Properties", "Get",
                                           g_variant_new("(ss)", kUnitInterface, "ActiveState"), "(v)",
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kUnitTimeoutMs, failure);
    if (!state) return Unusable(failure);
    GVariant* value = nullptr;
    g_variant_get(state.get(), "(v)", &value);
    // Reading "(v)" gives a new reference to the inner value; owned takes it over, so the early
    // return below releases it too.
    const BusReply owned(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      return UnitStates{HostOutcome::Failed, unit + ": ActiveState is not a text", {}};
    }
    if (CountsAsActive(g_variant_get_string(value, nullptr))) states.active.push_back(unit);
  }
  return states;
}

}  // namespace zm::platform::firewall
