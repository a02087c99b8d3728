// firewalld's client against the stand-in on a system bus of the test's
// own, and the packet filters seen in a fake /sys and /proc.

#include "Platform/Firewall/HostFirewall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Firewall/PacketFilters.h"
#include "support/PrivateSystemBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace fw = zm::platform::firewall;

namespace {

constexpr const char* kFirewalld = "org.fedoraproject.FirewallD1";
const fw::PortRange kPorts{6881, 6891};

std::string RuntimePorts(zm::testing::PrivateSystemBus& bus, const std::string& zone) {
  return bus.Call(kFirewalld, "/org/fedoraproject/FirewallD1", "org.fedoraproject.FirewallD1.zone.getPorts", {zone})
      .second;
}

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
  for (const bool permanent : {false, true}) {
    for (const char* protocol : {"tcp", "udp"}) {
      EXPECT_EQ(host->AddPort("home", kPorts, protocol, permanent).outcome, fw::HostOutcome::Done);
    }
  }
  EXPECT_EQ(RuntimePorts(bus, "home"), "([['6881-6891', 'tcp'], ['6881-6891', 'udp']],)\n");
  EXPECT_EQ(PermanentPorts(bus, "home"), "([('6881-6891', 'tcp'), ('6881-6891', 'udp')],)\n");
  // firewalld's "already enabled" is what was wanted.
  const fw::HostAnswer again = host->AddPort("home", kPorts, "tcp", true);
  EXPECT_EQ(again.outcome, fw::HostOutcome::Done);
  EXPECT_EQ(again.text, "home");
  EXPECT_EQ(PermanentPorts(bus, "home"), "([('6881-6891', 'tcp'), ('6881-6891', 'udp')],)\n");

  // A zone firewalld does not know is a failure with firewalld's words.
  const fw::HostAnswer unknown = host->AddPort("nowhere", kPorts, "tcp", true);
  EXPECT_EQ(unknown.outcome, fw::HostOutcome::Failed);
  EXPECT_EQ(unknown.text, "org.fedoraproject.FirewallD1.Exception: INVALID_ZONE: nowhere");
}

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
    ASSERT_TRUE(bus.StartService(FIREWALLD_TEMPLATE, kFirewalld, std::string(R"({"refuse": ")") + c.refusal + "\"}"));
    const auto host = fw::MakeSystemHostFirewall();
    for (const bool permanent : {false, true}) {
      const fw::HostAnswer answer = host->AddPort("public", kPorts, "udp", permanent);
      EXPECT_EQ(answer.outcome, c.outcome);
      EXPECT_EQ(answer.text, std::string(c.refusal) + ": Not authorized");
    }
  }

  // A bus without firewalld, and no bus at all.
  {
    zm::testing::PrivateSystemBus bus;
    const fw::HostAnswer answer = fw::MakeSystemHostFirewall()->DefaultZone();
    EXPECT_EQ(answer.outcome, fw::HostOutcome::NotRunning);
    EXPECT_EQ(answer.text.rfind("org.freedesktop.DBus.Error.NameHasNoOwner", 0), 0u) << answer.text;
  }
  zm::testing::TempFolder folder;
  zm::testing::ScopedEnvironment nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "none").string());
  EXPECT_EQ(fw::MakeSystemHostFirewall()->DefaultZone().outcome, fw::HostOutcome::NotRunning);
}

TEST(HostFirewallTest, LoadedFiltersAreTheModulesAndReadableTables) {
  const struct {
    const char* what;
    std::vector<std::string> modules;
    std::vector<std::pair<std::string, std::string>> tables;
    std::vector<std::string> seen;
  } cases[] = {
      {"nothing loaded", {"bridge", "x_tables"}, {{"ip_tables_names", ""}}, {}},
      {"nftables", {"nf_tables"}, {}, {"nf_tables"}},
      {"legacy tables", {"ip_tables", "ip6_tables"}, {{"ip6_tables_names", "filter\n"}},
       {"ip_tables", "ip6_tables", "ip6_tables_names"}},
      {"built in, tables readable", {}, {{"ip_tables_names", "filter\nnat\n"}}, {"ip_tables_names"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zm::testing::TempFolder root;
    for (const std::string& module : c.modules) std::filesystem::create_directories(root / ("sys/module/" + module));
    std::filesystem::create_directories(root / "proc/net");
    for (const auto& [name, text] : c.tables) zm::testing::WriteBytes((root / ("proc/net/" + name)).string(), text);
    zm::testing::ScopedEnvironment variable(fw::kPacketFilterRootVariable, root.path().string());
    EXPECT_EQ(fw::LoadedPacketFilters(), c.seen);
  }
  EXPECT_EQ(fw::FormatPortRange({6881, 6881}), "6881");
}

}  // namespace
