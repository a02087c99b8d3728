/*
 * Opens the torrent session's port range in the firewall of a host that may run firewalld. Bind
 * must come first: it asks for firewalld's default zone, and failing that looks at the active
 * firewall services, then records which kind of host this is. Open uses that record to decide
 * whether a rule needs ports at all and, with firewalld, adds them to the zone. Failures go to the
 * shared firewall error reporter, progress to the log handler given at construction.
 */
#include "Launcher/Firewall/HostFirewallPorts.h"

#include "Launcher/Firewall/FirewallErrorReporter.h"

namespace fw = zm::platform::firewall;
using zm::String;
using zm::win32::HRESULT;

namespace {

constexpr const char* kProtocols[] = {"tcp", "udp"};

// Without a default label, Failed and values outside the enumeration both end at E_FAIL below the
// switch.
HRESULT CodeOf(fw::HostOutcome outcome) {
  switch (outcome) {
    case fw::HostOutcome::Done:
      return zm::win32::S_OK;
    case fw::HostOutcome::NotRunning:
      return zm::win32::HResultFromWin32(zm::win32::EPT_S_NOT_REGISTERED);
    case fw::HostOutcome::AccessDenied:
      return zm::win32::E_ACCESSDENIED;
    case fw::HostOutcome::Failed:
      break;
  }
  return zm::win32::E_FAIL;
}

String Narrow(const std::string& text) { return String(text.c_str()); }

void ReportHostFailure(const String& text, HRESULT code) {
  zm::impl::FirewallErrorReporter::Instance().Report(text, code);
}

// The separator goes before each name but the first: "a" and "b" give "a, b", and an empty list
// gives an empty text.
String Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return Narrow(joined);
}

}  // namespace

HostFirewallPorts::HostFirewallPorts(fw::HostFirewall& host, fw::PortRange ports, String listeningProgram,
                                     Handler log)
    : host_(host), ports_(ports), listeningProgram_(std::move(listeningProgram)), log_(std::move(log)) {}

// Both protocols share one range: if it formats as 6881-6889, the text is "6881-6889/tcp,
// 6881-6889/udp".
String HostFirewallPorts::DescribePorts() const {
  const String range = Narrow(fw::FormatPortRange(ports_));
  return String::Format(L"%s/tcp, %s/udp", range, range);
}

// Sets kind_ only on its two successful ends, firewalld or no firewall. On a failure it stays as
// it was, so an object that was not bound before still refuses Open.
HRESULT HostFirewallPorts::Bind() {
  const fw::HostAnswer zone = host_.DefaultZone();
  if (zone.outcome == fw::HostOutcome::Done) {
    kind_ = Host::Firewalld;
    zone_ = zone.text;
    log_(String::Format(L"Host firewall: firewalld, default zone \"%s\"", Narrow(zone_)));
    return zm::win32::S_OK;
  }
  // Only NotRunning leads on to the service check. With access denied or another failure firewalld
  // may well be filtering, so calling the host open would be wrong.
  if (zone.outcome != fw::HostOutcome::NotRunning) {
    const HRESULT code = CodeOf(zone.outcome);
    ReportHostFailure(String::Format(L"firewalld getDefaultZone failed: %s", Narrow(zone.text)), code);
    return code;
  }
  // Without firewalld the firewall services the host runs decide.
  const fw::ServicesSeen services = host_.ActiveServices();
  // Another firewall is running that this class has no way to configure, so binding fails and the
  // message names the ports to open by hand.
  if (!services.active.empty()) {
    const HRESULT code = zm::win32::HResultFromWin32(zm::win32::EPT_S_NOT_REGISTERED);
    ReportHostFailure(String::Format(L"Host firewall: %s active without firewalld on the system bus, the launcher "
                                     L"cannot open ports in it; open %s there",
                                     Joined(services.active), DescribePorts()),
                      code);
    return code;
  }
  // A host without systemd is accepted, with the reason logged below. Any other failed query
  // leaves it unknown whether a service filters, and that is treated as an error.
  if (services.systemd != fw::HostOutcome::Done && services.systemd != fw::HostOutcome::NotRunning) {
    ReportHostFailure(String::Format(L"Host firewall: systemd did not tell whether a firewall service runs: %s",
                                     Narrow(services.text)),
                      zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  kind_ = Host::None;
  const String units = services.systemd == fw::HostOutcome::Done
                           ? String(L"no firewall service active")
                           : String::Format(L"systemd is not on the system bus: %s", Narrow(services.text));
  log_(String::Format(L"Host firewall: none active (firewalld is not on the system bus: %s; %s; ufw not enabled)",
                      Narrow(zone.text), units));
  return zm::win32::S_OK;
}

HRESULT HostFirewallPorts::Open(const FirewallRule& rule) {
  if (kind_ == Host::Unknown) {
    ReportHostFailure(L"HostFirewallPorts::Open failed, instance not bound", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  // Ports are opened for an inbound allow rule of the listening program alone; an outbound rule
  // (direction 2) or one for another program is logged and skipped. Paths are compared without
  // regard to case, on copies, so neither string is changed.
  const bool listens = rule.direction == 1 && rule.action == 1 &&
                       String(rule.applicationPath).ToLower() == String(listeningProgram_).ToLower();
  if (!listens) {
    log_(String::Format(L"Open ports: rule=\"%s\"; ports=none (host rules are per port, and no port listens "
                        L"for this rule)",
                        rule.name));
    // Success, not failure, so that a caller going through a list of rules need not treat the
    // skipped ones specially.
    return zm::win32::S_OK;
  }
  // Comes before the test for an empty range: with no firewall there is nothing to name, so a
  // session without a fixed port succeeds here.
  if (kind_ == Host::None) {
    log_(String::Format(L"Open ports: rule=\"%s\"; ports=%s; nothing to open, no host firewall blocks them",
                        rule.name, DescribePorts()));
    return zm::win32::S_OK;
  }
  if (ports_.Empty()) {
    // Port 0: the torrent session takes any free port, which no rule can name.
    ReportHostFailure(L"Open ports failed, the torrent session has no fixed port",
                                  zm::win32::E_INVALIDARG);
    return zm::win32::E_INVALIDARG;
  }
  log_(String::Format(L"Open ports: rule=\"%s\"; ports=%s; firewalld zone=\"%s\"; runtime and permanent",
                      rule.name, DescribePorts(), Narrow(zone_)));
  // Four calls in order: tcp and udp at runtime, then tcp and udp permanently. firewalld keeps the
  // two settings apart: a runtime port works at once but is lost on a reload, a permanent one
  // takes effect after it. The first failure ends the loops, and ports added before it stay open.
  for (const bool permanent : {false, true}) {
    for (const char* protocol : kProtocols) {
      const HRESULT code = pvt_AddPort(protocol, permanent);
      if (zm::win32::Failed(code)) return code;
    }
  }
  return zm::win32::S_OK;
}

// Needs the zone that Bind stored. The failure is reported here with protocol and scope, so Open
// returns the code without a second report.
HRESULT HostFirewallPorts::pvt_AddPort(const std::string& protocol, bool permanent) {
  const fw::HostAnswer answer = host_.AddPort(zone_, ports_, protocol, permanent);
  const HRESULT code = CodeOf(answer.outcome);
  if (zm::win32::Failed(code)) {
    ReportHostFailure(String::Format(L"firewalld addPort %S/%S (%s) failed: %s",
                                                 fw::FormatPortRange(ports_), protocol,
                                                 permanent ? L"permanent" : L"runtime", Narrow(answer.text)),
                                  code);
  }
  return code;
}
