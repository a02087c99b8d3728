#pragma once
// The launcher's rules on the host's own firewall, whose rules are per port,
// not per program: the launcher's inbound rule stands for the ports its
// torrent session listens on, and the other rules have nothing to open.
// With firewalld the ports are opened in its default zone, in the running
// firewall and in its saved configuration; with no firewall service seen
// active nothing blocks them; one without firewalld answering cannot be
// managed, so the binding fails and the player is told to open the ports
// there.

#include <functional>
#include <string>

#include "Base/Text/String.h"
#include "Launcher/Firewall/FirewallRule.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Firewall/HostFirewall.h"

class HostFirewallPorts {
 public:
  using HRESULT = zm::win32::HRESULT;
  using Handler = std::function<void(const zm::String&)>;

  // listeningProgram: the program whose inbound rule the ports belong to.
  HostFirewallPorts(zm::platform::firewall::HostFirewall& host, zm::platform::firewall::PortRange ports,
                    zm::String listeningProgram, Handler log);

  // S_OK with firewalld or with no host firewall at all; the code of the
  // firewall service missing when a firewall service runs without firewalld
  // answering; E_FAIL when systemd could not tell.
  HRESULT Bind();
  // S_OK once firewalld confirmed every port of the rule, or when the rule
  // has none or nothing blocks them; access denied when polkit refused.
  HRESULT Open(const FirewallRule& rule);

  zm::String DescribePorts() const;

 private:
  enum class Host { Unknown, Firewalld, None };

  HRESULT pvt_AddPort(const std::string& protocol, bool permanent);

  zm::platform::firewall::HostFirewall& host_;
  zm::platform::firewall::PortRange ports_;
  zm::String listeningProgram_;
  Handler log_;
  Host kind_ = Host::Unknown;
  std::string zone_;
};
