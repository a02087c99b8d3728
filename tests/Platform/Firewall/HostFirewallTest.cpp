// firewalld's client against the stand-in on a system bus of the test's
// own, and the firewall services seen through a systemd stand-in and a fake
// /etc.

#include "Platform/Firewall/HostFirewall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Firewall/FirewallServices.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace fw = zm::platform::firewall;

namespace {

constexpr const char* kFirewalld = "org.fedoraproject.FirewallD1";
const fw::PortRange kPorts{6881, 6891};

// Reads what firewalld applies right now. The pair's second half is the reply as printed text, so
// the tests compare whole strings, brackets and trailing newline included.
std::string RuntimePorts(zm::testing::PrivateSystemBus& bus, const std::string& zone) {
  return bus.Call(kFirewalld, "/org/fedoraproject/FirewallD1", "org.fedoraproject.FirewallD1.zone.getPorts", {zone})
      .second;
}

// The saved configuration has one bus object per zone, so the zone goes into the object path and
// the call takes no argument, unlike the running side, where the zone is an argument.
std::string PermanentPorts(zm::testing::PrivateSystemBus& bus, const std::string& zone) {
  return bus
      .Call(kFirewalld, "/org/fedoraproject/FirewallD1/config/zone/" + zone,
            "org.fedoraproject.FirewallD1.config.zone.getPorts")
      .second;
}

TEST(HostFirewallTest, PortsReachTheDefaultZoneRunningAndSaved) {
  zm::testing::PrivateSystemBus bus;
  ASSERT_TRUE(bus.StartService(FIREWALLD_TEMPLATE, kFirewalld, R"({"zone": "home"})"));
  const auto host = fw::MakeSystemHostFirewall();
  const fw::HostAnswer zone = host->DefaultZone();
  ASSERT_EQ(zone.outcome, fw::HostOutcome::Done) << zone.text;
  EXPECT_EQ(zone.text, "home");
  // Both halves get tcp before udp, and the listings below expect the ports in that order.
  for (const bool permanent : {false, true}) {
    for (const char* protocol : {"tcp", "udp"}) {
      EXPECT_EQ(host->AddPort("home", kPorts, protocol, permanent).outcome, fw::HostOutcome::Done);
    }
  }
  // The two listings hold the same ports in different D-Bus types: the running side prints each
  // port as an array of strings, in square brackets, the saved side as a tuple, in round ones.
  EXPECT_EQ(RuntimePorts(bus, "home"), "([['6881-6891', 'tcp'], ['6881-6891', 'udp']],)\n");
  EXPECT_EQ(PermanentPorts(bus, "home"), "([('6881-6891', 'tcp'), ('6881-6891', 'udp')],)\n");
  // firewalld's "already enabled" is what was wanted.
  const fw::HostAnswer again = host->AddPort("home", kPorts, "tcp", true);
  EXPECT_EQ(again.outcome, fw::HostOutcome::Done);
  // On success the text carries the zone the ports went to, here the one that was asked for.
  EXPECT_EQ(again.text, "home");
  // The list is the same as before the repeated call, so the port was not entered twice.
  EXPECT_EQ(PermanentPorts(bus, "home"), "([('6881-6891', 'tcp'), ('6881-6891', 'udp')],)\n");

  // A zone firewalld does not know is a failure with firewalld's words.
  const fw::HostAnswer unknown = host->AddPort("nowhere", kPorts, "tcp", true);
  EXPECT_EQ(unknown.outcome, fw::HostOutcome::Failed);
  // The text of a failure is the D-Bus error name, a colon and a space, then firewalld's message.
  EXPECT_EQ(unknown.text, "org.fedoraproject.FirewallD1.Exception: INVALID_ZONE: nowhere");
}

// The outcome is chosen from the D-Bus error name: either of the two authorization errors gives
// AccessDenied, firewalld's own exception gives Failed, and a service or bus that cannot be
// reached gives NotRunning.
TEST(HostFirewallTest, RefusalsAndAMissingFirewalldAreToldApart) {
  const struct {
    const char* refusal;
    fw::HostOutcome outcome;
  } cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", fw::HostOutcome::AccessDenied},
      {"org.freedesktop.PolicyKit1.Error.NotAuthorized", fw::HostOutcome::AccessDenied},
      {"org.fedoraproject.FirewallD1.Exception", fw::HostOutcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    zm::testing::PrivateSystemBus bus;
    // The raw string stops inside the JSON value, so the error name and the closing quote and
    // brace are appended to it, giving {"refuse": "<error name>"}.
    ASSERT_TRUE(bus.StartService(FIREWALLD_TEMPLATE, kFirewalld, std::string(R"({"refuse": ")") + c.refusal + "\"}"));
    const auto host = fw::MakeSystemHostFirewall();
    for (const bool permanent : {false, true}) {
      const fw::HostAnswer answer = host->AddPort("public", kPorts, "udp", permanent);
      EXPECT_EQ(answer.outcome, c.outcome);
      // The message is the same in all three cases, so only the error name can have made the
      // outcomes differ.
      EXPECT_EQ(answer.text, std::string(c.refusal) + ": Not authorized");
    }
  }

  // A bus without firewalld, and no bus at all.
  {
    zm::testing::PrivateSystemBus bus;
    const fw::HostAnswer answer = fw::MakeSystemHostFirewall()->DefaultZone();
    EXPECT_EQ(answer.outcome, fw::HostOutcome::NotRunning);
    // rfind with position 0 can match only at the start, which makes this a prefix check. The rest
    // of the message is the bus's own wording and is left open.
    EXPECT_EQ(answer.text.rfind("org.freedesktop.DBus.Error.NameHasNoOwner", 0), 0u) << answer.text;
  }
  zm::testing::TempFolder folder;
  // The address names a socket inside a fresh folder where nothing was created, so the connection
  // itself fails, before any service can be looked up.
  zm::testing::ScopedEnvironment nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "none").string());
  EXPECT_EQ(fw::MakeSystemHostFirewall()->DefaultZone().outcome, fw::HostOutcome::NotRunning);
}

// systemd's unit states and ufw's own switch decide which firewall services
// are seen active; a systemd that answers with no use is told apart from
// none at all.
TEST(HostFirewallTest, ActiveServicesAreWhatSystemdAndUfwTell) {
  using fw::HostOutcome;
  // The entry expected when ufw is known only by the switch in its configuration file; when its
  // unit is active the unit's name stands instead.
  const std::string ufwSwitch = "ufw (ENABLED=yes in /etc/ufw/ufw.conf)";
  // Active and activating units count; inactive, failed and deactivating ones do not. In ufw.conf
  // a commented line is passed over, while leading blanks and quotes around yes are accepted. With
  // both the unit active and the switch on, ufw is listed once, as ufw.service.
  const struct {
    const char* what;
    const char* systemd;  // the stand-in's parameters; none: no systemd on the bus
    const char* ufwConf;  // none: no file
    HostOutcome outcome;
    std::vector<std::string> active;
  } cases[] = {
      {"no systemd", nullptr, nullptr, HostOutcome::NotRunning, {}},
      {"no systemd, ufw switched on", nullptr, "ENABLED=yes\n", HostOutcome::NotRunning, {ufwSwitch}},
      {"no firewall unit", R"({"units": {"ssh.service": "active"}})", "# ENABLED=yes\nENABLED=no\n",
       HostOutcome::Done, {}},
      {"unit states",
       R"({"units": {"nftables.service": "active", "ufw.service": "inactive", "shorewall.service": "activating",
                     "ferm.service": "failed", "firewalld.service": "deactivating"}})",
       nullptr, HostOutcome::Done, {"nftables.service", "shorewall.service"}},
      {"ufw unit inactive, switch on", R"({"units": {"ufw.service": "inactive"}})", "  ENABLED=\"yes\"\n",
       HostOutcome::Done, {ufwSwitch}},
      {"ufw unit active, switch on", R"({"units": {"ufw.service": "active"}})", "ENABLED=yes\n", HostOutcome::Done,
       {"ufw.service"}},
      {"systemd refuses", R"({"refuse": "org.freedesktop.DBus.Error.AccessDenied"})", nullptr, HostOutcome::Failed,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zm::testing::TempFolder root;
    if (c.ufwConf) {
      std::filesystem::create_directories(root / "etc/ufw");
      zm::testing::WriteBytes((root / "etc/ufw/ufw.conf").string(), c.ufwConf);
    }
    // Puts the fake root in place of the real one, so that the machine's own ufw.conf cannot sway
    // the result. It has to be set before the firewall is asked.
    zm::testing::ScopedEnvironment variable(fw::kFirewallConfigRootVariable, root.path().string());
    zm::testing::PrivateSystemBus bus;
    if (c.systemd) {
      ASSERT_TRUE(bus.StartService(SYSTEMD_TEMPLATE, "org.freedesktop.systemd1", c.systemd));
    }
    const fw::ServicesSeen seen = fw::MakeSystemHostFirewall()->ActiveServices();
    // The systemd outcome and the list are separate results: with no systemd on the bus the
    // outcome is NotRunning, yet a switched on ufw is still listed.
    EXPECT_EQ(seen.systemd, c.outcome) << seen.text;
    EXPECT_EQ(seen.active, c.active);
    if (c.outcome == HostOutcome::Failed) {
      EXPECT_EQ(seen.text, "org.freedesktop.DBus.Error.AccessDenied: Access denied");
    }
  }
  // No bus at all is no systemd either.
  zm::testing::TempFolder folder;
  zm::testing::ScopedEnvironment nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "none").string());
  EXPECT_EQ(fw::MakeSystemHostFirewall()->ActiveServices().systemd, HostOutcome::NotRunning);
  // A range of one port is written as a single number, not as 6881-6881.
  EXPECT_EQ(fw::FormatPortRange({6881, 6881}), "6881");
}

}  // namespace
