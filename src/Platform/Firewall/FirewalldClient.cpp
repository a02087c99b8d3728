/*
 * Asks firewalld over the system bus for its default zone and opens ports in a zone, either in the
 * running firewall or in the saved configuration. Each public method makes a connection of its
 * own, sends its calls through CallFirewalld and hands back a HostAnswer; nothing is kept between
 * calls. FromBusFailure sorts a failed call into an outcome, and one such failure, a port that is
 * open already, counts as Done. The methods that add a port therefore look at the outcome as well
 * as at the missing reply before they give up.
 */
#include "Platform/Firewall/FirewalldClient.h"

#include "Platform/Desktop/SystemBus.h"

namespace zm::platform::firewall {
namespace {

constexpr const char* kBusName = "org.fedoraproject.FirewallD1";
constexpr const char* kPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kInterface = "org.fedoraproject.FirewallD1";
constexpr const char* kZoneInterface = "org.fedoraproject.FirewallD1.zone";
constexpr const char* kConfigPath = "/org/fedoraproject/FirewallD1/config";
constexpr const char* kConfigInterface = "org.fedoraproject.FirewallD1.config";
constexpr const char* kConfigZoneInterface = "org.fedoraproject.FirewallD1.config.zone";

// Questions are answered at once; a change may wait for the user to answer
// polkit's password prompt, so it is given the time a person needs.
constexpr int kQuestionTimeoutMs = 5000;
constexpr int kChangeTimeoutMs = 120000;

HostAnswer FirewalldAnswer(HostOutcome outcome, std::string text) { return HostAnswer{outcome, std::move(text)}; }

bool NameContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What a failure means: firewalld or the bus missing, a refusal by polkit
// or the bus's policy, "already enabled" (done), or a failure.
HostAnswer FromBusFailure(const BusFailure& failure) {
  if (failure.Absent()) return FirewalldAnswer(HostOutcome::NotRunning, failure.Described());
  // The error name is matched in part, since the bus and firewalld use different prefixes:
  // org.freedesktop.DBus.Error.AccessDenied passes by its ending.
  if (NameContains(failure.name, ".AccessDenied") || NameContains(failure.name, "NotAuthorized")) {
    return FirewalldAnswer(HostOutcome::AccessDenied, failure.Described());
  }
  // rfind from position 0 tests the start alone: "ALREADY_ENABLED: ..." passes, while a message
  // with that word further on falls through to Failed.
  if (failure.name == "org.fedoraproject.FirewallD1.Exception" && failure.message.rfind("ALREADY_ENABLED", 0) == 0) {
    return FirewalldAnswer(HostOutcome::Done, failure.message);
  }
  return FirewalldAnswer(HostOutcome::Failed, failure.Described());
}

// Sends one call and returns its reply. answer is written only when the reply is null, so callers
// must not read it as the result of a call that succeeded. change picks the flags and the time-out
// together: a prompt needs both the permission to ask and the long wait.
BusReply CallFirewalld(const SystemBusConnection& connection, const char* path, const char* interface,
                       const char* method, GVariant* parameters, const char* replyType, bool change,
                       HostAnswer& answer) {
  BusFailure failure;
  // A firewalld that is not running is not started for a question.
  const auto flags = static_cast<GDBusCallFlags>(
      change ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NO_AUTO_START);
  BusReply reply = connection.Call(kBusName, path, interface, method, parameters, replyType, flags,
                                   change ? kChangeTimeoutMs : kQuestionTimeoutMs, failure);
  if (!reply) answer = FromBusFailure(failure);
  return reply;
}

}  // namespace

HostAnswer FirewalldClient::DefaultZone() {
  HostAnswer answer;
  BusFailure failure;
  const SystemBusConnection connection(failure);
  // No bus to reach: nothing on it can filter either.
  if (!connection.Connected()) return FromBusFailure(failure);
  const BusReply reply = CallFirewalld(connection, kPath, kInterface, "getDefaultZone", nullptr, "(s)", false, answer);
  if (!reply) return answer;
  const gchar* zone = nullptr;
  // The & borrows the string from reply instead of copying it, so zone is good only while reply
  // lives; the answer's std::string takes its copy before that ends.
  g_variant_get(reply.get(), "(&s)", &zone);
  return FirewalldAnswer(HostOutcome::Done, zone);
}

HostAnswer FirewalldClient::AddRuntimePort(const std::string& zone, const std::string& port,
                                          const std::string& protocol) {
  HostAnswer answer;
  BusFailure failure;
  const SystemBusConnection connection(failure);
  if (!connection.Connected()) return FromBusFailure(failure);
  // A time-out of 0 keeps the port open until firewalld reloads.
  const BusReply reply =
      CallFirewalld(connection, kPath, kZoneInterface, "addPort",
                    g_variant_new("(sssi)", zone.c_str(), port.c_str(), protocol.c_str(), 0), "(s)", true, answer);
  // A null reply with Done is the ALREADY_ENABLED case. It ends like a fresh opening, with the
  // zone as text instead of firewalld's message.
  if (!reply && answer.outcome != HostOutcome::Done) return answer;
  return FirewalldAnswer(HostOutcome::Done, zone);
}

HostAnswer FirewalldClient::AddPermanentPort(const std::string& zone, const std::string& port,
                                            const std::string& protocol) {
  HostAnswer answer;
  BusFailure failure;
  const SystemBusConnection connection(failure);
  if (!connection.Connected()) return FromBusFailure(failure);
  // The saved configuration is reached in two steps: the zone's name is turned into an object
  // path, then the port is added to that object. The lookup goes out as a question, and if it
  // fails nothing has been changed.
  const BusReply found = CallFirewalld(connection, kConfigPath, kConfigInterface, "getZoneByName",
                                       g_variant_new("(s)", zone.c_str()), "(o)", false, answer);
  if (!found) return answer;
  const gchar* zonePath = nullptr;
  // zonePath points into found, which must stay alive until the second call has been made.
  g_variant_get(found.get(), "(&o)", &zonePath);
  const BusReply reply = CallFirewalld(connection, zonePath, kConfigZoneInterface, "addPort",
                                       g_variant_new("(ss)", port.c_str(), protocol.c_str()), "()", true, answer);
  // The successful lookup left answer at its default, Failed, so Done can only come from addPort
  // finding the port there already.
  if (!reply && answer.outcome != HostOutcome::Done) return answer;
  return FirewalldAnswer(HostOutcome::Done, zone);
}

}  // namespace zm::platform::firewall
