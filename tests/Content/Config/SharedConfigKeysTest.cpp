/*
 * Checks how numeric configuration keys are read from an info element into the launcher's data. A
 * table pairs a key and its text with the field to look at, the number expected there and whether
 * a warning is due. Each row starts from the same prepared data and its own log capture, so rows
 * cannot affect one another. The table covers good values, values out of range, text that is no
 * number and missing keys.
 */
#include "Content/Config/SharedConfigKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "support/LogCapture.h"

namespace zm::utils {
namespace {

// Every field the shared keys write, each at a value no rule produces.
LauncherInfo::Data Untouched() {
  LauncherInfo::Data d;
  d.launcherTransport = 3;
  // Both concurrency fields start at 7, so a key that writes one of them visibly leaves the other
  // alone.
  d.maxConcurrencyHdd = 7;
  d.maxConcurrencySsd = 7;
  d.displaySeedingMode = 1;
  d.seedingMode = 1;
  d.torrentPortsBegin = 6881;
  d.downloadingSpeedLimit = 2048;
  // Starts at 0 because a bad value turns this field into 1. A missing key, which leaves 0, can
  // then be told from a bad one.
  d.windowScaling = 0;
  d.connectionsLimit = 200;
  d.autoUpdate = 2;
  d.displayAutoUpdate = 1;
  return d;
}

using Field = std::function<std::int64_t(const LauncherInfo::Data&)>;

// A key's text in the document (null: the key is missing), the field it
// reads into, the value the field then holds and whether a warning is due.
struct Case {
  const char* key;
  const char* text;
  // Reads one field as a 64-bit number, so that signed and unsigned fields share one comparison. A
  // row looks at a single field, which is why max_concurrency needs separate rows for hdd and ssd.
  Field field;
  std::int64_t expected;
  bool warns;
};

// A number in range is stored. One out of range leaves the old value without a warning, text that
// is no number leaves it with a warning, and a missing key changes nothing quietly. window_scaling
// differs: both kinds of bad value set it to 1.
TEST(SharedConfigKeysTest, EveryKeyFollowsOneRule) {
  const Field transport = [](const auto& d) { return d.launcherTransport; };
  const Field hdd = [](const auto& d) { return d.maxConcurrencyHdd; };
  const Field ssd = [](const auto& d) { return d.maxConcurrencySsd; };
  const Field displaySeeding = [](const auto& d) { return d.displaySeedingMode; };
  const Field seeding = [](const auto& d) { return d.seedingMode; };
  const Field ports = [](const auto& d) { return d.torrentPortsBegin; };
  const Field speed = [](const auto& d) { return d.downloadingSpeedLimit; };
  const Field scaling = [](const auto& d) { return d.windowScaling; };
  const Field connections = [](const auto& d) { return d.connectionsLimit; };
  const Field autoUpdate = [](const auto& d) { return d.autoUpdate; };
  const Field displayAutoUpdate = [](const auto& d) { return d.displayAutoUpdate; };
  // Rows sit on the edges of the ranges. A port of 65535 is stored, while 65536 leaves 6881. The
  // speed limit takes 0 or a value from 1024 to 1023998976, so 1023 leaves 2048. Connections run
  // from 2 to 500. Spaces around a number are accepted, as the seeding_mode row with a padded 0
  // shows.
  const Case cases[] = {
      {"launcher_transport", "1", transport, 1, false},
      {"launcher_transport", "4", transport, 3, false},
      {"launcher_transport", nullptr, transport, 3, false},
      {"launcher_transport", "http", transport, 3, true},
      {"max_concurrency", "2", hdd, 2, false},
      {"max_concurrency", "2", ssd, 2, false},
      {"max_concurrency", "9", hdd, 7, false},
      {"max_concurrency", "0", ssd, 7, false},
      {"max_concurrency", nullptr, hdd, 7, false},
      {"max_concurrency", "four", ssd, 7, true},
      {"max_concurrency_ssd", "3", ssd, 3, false},
      {"max_concurrency_ssd", "3", hdd, 7, false},
      {"max_concurrency_ssd", "9", ssd, 7, false},
      {"max_concurrency_ssd", nullptr, ssd, 7, false},
      {"max_concurrency_ssd", "x", ssd, 7, true},
      {"max_concurrency_hdd", "1", hdd, 1, false},
      {"max_concurrency_hdd", "1", ssd, 7, false},
      {"max_concurrency_hdd", "-1", hdd, 7, false},
      {"max_concurrency_hdd", nullptr, hdd, 7, false},
      {"max_concurrency_hdd", "1.5", hdd, 7, true},
      {"display_seeding_mode", "0", displaySeeding, 0, false},
      {"display_seeding_mode", "2", displaySeeding, 1, false},
      {"display_seeding_mode", nullptr, displaySeeding, 1, false},
      {"display_seeding_mode", "no", displaySeeding, 1, true},
      {"seeding_mode", " 0 ", seeding, 0, false},
      {"seeding_mode", "2", seeding, 1, false},
      {"seeding_mode", nullptr, seeding, 1, false},
      {"seeding_mode", "yes", seeding, 1, true},
      {"torrent_ports_begin", "0", ports, 0, false},
      {"torrent_ports_begin", "65535", ports, 65535, false},
      {"torrent_ports_begin", "65536", ports, 6881, false},
      {"torrent_ports_begin", nullptr, ports, 6881, false},
      {"torrent_ports_begin", "port", ports, 6881, true},
      {"downloading_speed_limit", "0", speed, 0, false},
      {"downloading_speed_limit", "1024", speed, 1024, false},
      {"downloading_speed_limit", "1023998976", speed, 1023998976, false},
      {"downloading_speed_limit", "1023", speed, 2048, false},
      {"downloading_speed_limit", "1023998977", speed, 2048, false},
      {"downloading_speed_limit", nullptr, speed, 2048, false},
      {"downloading_speed_limit", "fast", speed, 2048, true},
      {"window_scaling", "0", scaling, 0, false},
      {"window_scaling", "5", scaling, 5, false},
      {"window_scaling", "6", scaling, 1, false},
      {"window_scaling", "-1", scaling, 1, false},
      {"window_scaling", nullptr, scaling, 0, false},
      {"window_scaling", "big", scaling, 1, true},
      {"connections_limit", "2", connections, 2, false},
      {"connections_limit", "500", connections, 500, false},
      {"connections_limit", "1", connections, 200, false},
      {"connections_limit", "501", connections, 200, false},
      {"connections_limit", nullptr, connections, 200, false},
      {"connections_limit", "many", connections, 200, true},
      {"auto_update", "0", autoUpdate, 0, false},
      {"auto_update", "3", autoUpdate, 3, false},
      {"auto_update", "4", autoUpdate, 2, false},
      {"auto_update", nullptr, autoUpdate, 2, false},
      {"auto_update", "on", autoUpdate, 2, true},
      {"display_auto_update", "0", displayAutoUpdate, 0, false},
      {"display_auto_update", "2", displayAutoUpdate, 1, false},
      {"display_auto_update", nullptr, displayAutoUpdate, 1, false},
      {"display_auto_update", "hide", displayAutoUpdate, 1, true},
  };
  for (const Case& c : cases) {
    // A null text leaves the string empty, so the document is a bare info element, which differs
    // from a key that is present but empty.
    const std::string keys = c.text ? std::string("<") + c.key + ">" + c.text + "</" + c.key + ">" : std::string();
    // Names the row in a failure message, since the checks below are shared by the whole table.
    SCOPED_TRACE(c.text ? keys : std::string("no ") + c.key);
    // Made first: the content model logs its own reading.
    LauncherInfo::Data d = Untouched();
    testing::LogCapture log;
    xml::Document document;
    // A document that does not parse ends the test here, because the checks after it would only
    // report the untouched values.
    ASSERT_TRUE(document.Parse(String(("<info>" + keys + "</info>").c_str())));
    ReadTransferAndDisplayKeys(document.AsNode(), L"x.cfg", d);
    EXPECT_EQ(c.field(d), c.expected);
    // Checked in both directions: a value out of range must stay silent just as surely as
    // unreadable text must warn.
    EXPECT_EQ(log.Has(L"WARNING:"), c.warns);
  }
}

}  // namespace
}  // namespace zm::utils
