/*
 * Builds events and checks their query text, mostly as whole strings. An event starts with a head
 * that depends on its kind, and the Add and Append calls put their fields behind it, so the order
 * of calls is the order in the text. The values come from the configuration, the update stats or
 * the caller, so tests set that state first and build the event afterwards. Kind0 and Kind1 cut
 * off the expected head and leave the fields to compare.
 */
#include "Stats/Event.h"

#include <gtest/gtest.h>

#include <limits>

#include "Stats/EventDate.h"
#include "Stats/UrlEscape.h"
#include "StatsTestFixture.h"

namespace stats::testing {
namespace {

using zm::String;

class EventTextTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    UseUpdatingClient();
  }

  // The fields an event got beyond its head.
  static std::string Fields(const Event& event, const std::string& head) {
    const std::string& text = event.GetText();
    EXPECT_EQ(text.substr(0, head.size()), head);
    // substr throws for a start beyond the end, so a text shorter than the head is returned whole
    // and the comparison fails instead.
    return text.size() >= head.size() ? text.substr(head.size()) : text;
  }
  // The head contains the event name, so these two helpers fit only events named "e" and of the
  // matching kind.
  static std::string Kind0(const Event& event) { return Fields(event, ServiceHead("e")); }
  static std::string Kind1(const Event& event) { return Fields(event, LauncherHead("e")); }
};

TEST_F(EventTextTest, Heads) {
  const Event service(EVENT_KIND_SERVICE, "launcher_started");
  EXPECT_EQ(service.GetKind(), 0);
  EXPECT_EQ(service.GetText(), ServiceHead("launcher_started"));
  const Event launcher(EVENT_KIND_LAUNCHER, "game_launched");
  EXPECT_EQ(launcher.GetKind(), 1);
  EXPECT_EQ(launcher.GetText(),
            "launcher/game_launched?installation_id=0123456789ABCDEF0123456789ABCDEF01234567&tracking_id=TRK-7"
            "&event_date=2015-03-04%2009%3a34%3a56%20%2b0000&application_id=sorvo"
            "&session_id=00112233445566778899AABBCCDDEEFF");
  // Kinds other than 0 and 1, negative ones included, fall back to the empty kind and produce no
  // text at all.
  for (const int kind : {2, 3, -1}) {
    const Event empty(kind, "x");
    EXPECT_EQ(empty.GetKind(), EVENT_KIND_EMPTY);
    EXPECT_EQ(empty.GetText(), "");
  }
  EXPECT_EQ(Event().GetKind(), EVENT_KIND_EMPTY);
}

TEST_F(EventTextTest, EmptyTrackingAndSessionIds) {
  zm::platform::RegistryKey key;
  ASSERT_TRUE(key.Open(kIdentifiersKey, zm::platform::reg::KEY_READ | zm::platform::reg::KEY_WRITE));
  ASSERT_TRUE(key.DeleteValue(L"tracking_id"));
  // The two missing ids are treated differently: an empty tracking id stays in the head as an
  // empty value, while the session id becomes "unknown".
  ResetSessionIdForTesting();
  EXPECT_EQ(Event(0, "a").GetText(), std::string("nginx_stats?installation_id=") + kInstallationId +
                                         "&tracking_id=&event=a");
  const std::string launcher = Event(1, "b").GetText();
  EXPECT_NE(launcher.find("&tracking_id=&event_date="), std::string::npos) << launcher;
  // 19 is the length of the expected ending, so this also checks that the session id closes the
  // head.
  EXPECT_EQ(launcher.substr(launcher.size() - 19), "&session_id=unknown");
}

TEST_F(EventTextTest, EventDateInSeveralZones) {
  // The sign in a POSIX zone string is reversed: MSK-3 lies three hours east of UTC and prints as
  // +0300. The half-hour zones check the minutes of the offset, as in 09:34 + 5:30 = 15:04. The
  // last zone is in summer time on 4 March, between its September and April changes, hence +1300
  // rather than +1200.
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2015-03-04 09:34:56 +0000"},
      {"MSK-3", "2015-03-04 12:34:56 +0300"},
      {"EST5", "2015-03-04 04:34:56 -0500"},
      {"IST-5:30", "2015-03-04 15:04:56 +0530"},
      {"<-0930>9:30", "2015-03-04 00:04:56 -0930"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", "2015-03-04 22:34:56 +1300"},
  };
  for (const auto& [zone, expected] : cases) {
    ScopedTimeZone tz(zone);
    EXPECT_EQ(FormatEventDate(TestNow()), expected) << zone;
  }
  ScopedTimeZone east("MSK-3");
  EXPECT_NE(Event(1, "e").GetText().find("&event_date=2015-03-04%2012%3a34%3a56%20%2b0300&"), std::string::npos);
  ScopedTimeZone west("EST5");
  // The minus of the offset stays as it is, whereas the plus above had to become %2b, since a bare
  // plus in a query can be read as a space.
  EXPECT_NE(Event(1, "e").GetText().find("&event_date=2015-03-04%2004%3a34%3a56%20-0500&"), std::string::npos);
}

TEST_F(EventTextTest, FieldRuleNumbersAndFlags) {
  Event service(0, "e");
  // An empty value drops the whole field in a service event but is written as "unknown" in a
  // launcher event. A false flag is not empty and is written as 0.
  service.AppendField("&a=", "").AppendField("&b=", "x").AppendFlag("&c=", true).AppendFlag("&d=", false);
  EXPECT_EQ(Kind0(service), "&b=x&c=1&d=0");
  Event launcher(1, "e");
  launcher.AppendField("&a=", "").AppendField("&b=", "x");
  EXPECT_EQ(Kind1(launcher), "&a=unknown&b=x");

  Event numbers(0, "e");
  // The types are spelled out to cover each width and sign: 4000000000 would turn negative as a
  // signed 32-bit number, and the 64-bit maximum would as a signed 64-bit one.
  numbers.AppendNumber("&i=", std::int32_t{-5})
      .AppendNumber("&l=", std::int64_t{-7})
      .AppendNumber("&u=", std::uint32_t{4000000000u})
      .AppendNumber("&q=", std::numeric_limits<std::uint64_t>::max())
      .AppendNumber("&z=", std::uint64_t{0});
  EXPECT_EQ(Kind0(numbers), "&i=-5&l=-7&u=4000000000&q=18446744073709551615&z=0");
}

TEST_F(EventTextTest, ConfigurationFields) {
  Config()->settings.SetWindowScaling(0);
  Config()->settings.SetDownloadingSpeedLimit(0);
  Config()->settings.SetSeedingMode(1);
  Config()->settings.SetAutoUpdateType(2);
  Event plain(0, "e");
  plain.AddChainId().AddPartId().AddGameLanguage().AddAppTypeId().AddCurrentPartAppTypeId().AddWindowsScaling();
  plain.AddSpeedLimit().AddEnableUpdateSeeding().AddAutoUpdates().AddAutoUpdateCheck();
  plain.AddAutoUpdateStartInstallation().AddIsThisFirstGame();
  EXPECT_EQ(Kind0(plain),
            "&chain_id=f0&part_id=client&game_language=en&app_type_id=incomplete&app_type_id=incomplete"
            "&windows_scaling=100&speed_limit=0&value_speed_limit=0&enable_update_seeding=1&auto_updates=1"
            "&auto_update_check=0&auto_update_start_installation=0&is_this_first_game=1");

  // The limit is set in bytes and reported divided by 1024: 1536000 / 1024 = 1500. Scaling 0 was
  // reported as 100 above, and 3 now gives 150. Part index 2 makes content the current part, whose
  // own type is full.
  Config()->settings.SetWindowScaling(3);
  Config()->settings.SetDownloadingSpeedLimit(1536000);
  Config()->settings.SetSeedingMode(2);
  Config()->settings.SetAutoUpdateType(1);
  Config()->GetContent().SetCurrentPartIndex(2);
  SetRunMode(RUN_MODE_BACKGROUND);
  Event other(0, "e");
  other.AddPartId().AddCurrentPartAppTypeId().AddWindowsScaling().AddSpeedLimit().AddEnableUpdateSeeding();
  other.AddAutoUpdates().AddAutoUpdateCheck();
  EXPECT_EQ(Kind0(other),
            "&part_id=content&app_type_id=full&windows_scaling=150&speed_limit=1&value_speed_limit=1500"
            "&enable_update_seeding=0&auto_updates=0&auto_update_check=1");
}

TEST_F(EventTextTest, NoCurrentPartOrChain) {
  // An index of -1 leaves no current part; the chain id does not depend on it and is still
  // written.
  Config()->GetContent().SetCurrentPartIndex(-1);
  EXPECT_EQ(Kind0(Event(0, "e").AddPartId().AddChainId()), "&chain_id=f0");
  EXPECT_EQ(Kind1(Event(1, "e").AddPartId()), "&part_id=unknown");
  // Versions of a part without a name are left out in every kind.
  EXPECT_EQ(Kind1(Event(1, "e").AddCurrentPartVersions().AddDownloadVersions()), "");
}

TEST_F(EventTextTest, PartVersionFields) {
  Event event(1, "e");
  event.AddPartVersion(L"client").AddPartVersion(L"content").AddPartVersionFrom(L"client", L"2.5");
  // The part name forms the field name, so an empty version becomes "unknown" but an empty part
  // name drops the field, even with version 9 given.
  event.AddPartVersionTo(L"client", L"").AddPartVersionTo(L"", L"9");
  EXPECT_EQ(Kind1(event),
            "&client_version=2.5&content_version=unknown&client_version_from=2.5&client_version_to=unknown");
}

TEST_F(EventTextTest, RecordFieldsOfTheCurrentPart) {
  {
    // The inner scope releases the stats lock before the events below are built from the same
    // stats.
    auto update = statistics_->LockUpdateStats();
    update->targetVersions[L"client"] = L"3.0";
    update->unpackRecords["client"] = {12, true};
    update->installRecords["client"] = {7, false};
    update->integrityAmount = 123456789012ull;
    update->manualIntegrity = true;
    PartDownloadRecord& download = update->downloadRecords["client"];
    download.versionFrom = "2.5";
    download.versionTo = "3.0";
    download.interrupted = true;
    download.amountOfData = 4096;
    download.counters.torrentHashFails = 3;
  }
  // Several field names repeat, so only their position tells the source: interrupted is 1 for
  // unpacking, 0 for installing and 1 for the download.
  Event event(1, "e");
  event.AddCurrentPartVersions().AddUnpackTime().AddUnpackInterrupted().AddInstallTime().AddInstallInterrupted();
  event.AddIntegrityAmountOfData().AddTypeLaunch().AddDownloadVersions().AddDownloadAmountOfData();
  event.AddDownloadInterrupted().AddDownloadTorrentHashFail();
  EXPECT_EQ(Kind1(event),
            "&client_version_from=2.5&client_version_to=3.0&unpack_time=12&interrupted=1&install_time=7"
            "&interrupted=0&amount_of_data=123456789012&type_launch=manual&client_version_from=2.5"
            "&client_version_to=3.0&amount_of_data=4096&interrupted=1&torrent_hash_fail=3");

  // A part without records reads empty ones, which the event shows.
  Config()->GetContent().SetCurrentPartIndex(2);
  statistics_->LockUpdateStats()->manualIntegrity = false;
  Event fresh(1, "e");
  fresh.AddCurrentPartVersions().AddUnpackTime().AddInstallInterrupted().AddDownloadVersions().AddTypeLaunch();
  EXPECT_EQ(Kind1(fresh),
            "&content_version_from=unknown&content_version_to=unknown&unpack_time=0&interrupted=0"
            "&content_version_from=unknown&content_version_to=unknown&type_launch=auto");
  // Building the event inserted the missing record, so reading these fields changes the stats.
  EXPECT_EQ(statistics_->LockUpdateStats()->unpackRecords.count("content"), 1u);
}

TEST_F(EventTextTest, AllPartVersionsOfTheChain) {
  // The "from" versions come from this map and the "to" versions from the configured parts.
  // content has neither, yet keeps its place with "unknown".
  statistics_->LockUpdateStats()->startVersions = {{"launcher", "0.9"}, {"client", "2.0"}};
  EXPECT_EQ(Kind1(Event(1, "e").AddAllPartVersions()),
            "&launcher_version_from=0.9&launcher_version_to=1.0&client_version_from=2.0&client_version_to=2.5"
            "&content_version_from=unknown&content_version_to=unknown");
}

TEST_F(EventTextTest, AverageSpeedsAndCdnStats) {
  PartDownloadRecord record;
  // Speeds are bytes / seconds / 1024, rounded down: 3072000 / 2 / 1024 = 1500, and the few extra
  // bytes of the other hosts vanish in the rounding. cdn_stats names cdn-1 alone, leaving out the
  // empty host, a-zero without bytes and cdn-2 with a single byte.
  record.counters.time = 2;
  record.counters.AddPayloadBytes(SOURCE_KIND_CDN, L"cdn-1", 3072000);
  record.counters.AddTotalBytes(SOURCE_KIND_CDN, L"", 10);
  record.counters.AddTotalBytes(SOURCE_KIND_CDN, L"a-zero", 0);
  record.counters.AddTotalBytes(SOURCE_KIND_CDN, L"cdn-1", 3072000);
  record.counters.AddTotalBytes(SOURCE_KIND_CDN, L"cdn-2", 1);
  record.counters.AddPayloadBytesNoHost(SOURCE_KIND_STATIC_SEEDS, 4096);
  record.counters.AddTotalBytesNoHost(SOURCE_KIND_STATIC_SEEDS, 8192);
  record.counters.AddTotalBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 20480);
  EXPECT_EQ(Kind0(Event(0, "e").AddAverageSpeeds(record)),
            "&clean_average_speed_via_cdn=1500&average_speed_via_cdn=1500&clean_average_speed_via_staticseeds=2"
            "&average_speed_via_staticseeds=4&clean_average_speed_via_p2p=0&average_speed_via_p2p=10"
            "&cdn_stats=%7B%22cdn-1%22%3A%221500%22%7D");

  // An empty record has time 0, which must give speeds of 0 instead of a division by zero, and
  // "n/a" stands in for the host.
  EXPECT_EQ(Kind0(Event(0, "e").AddAverageSpeeds(PartDownloadRecord())),
            "&clean_average_speed_via_cdn=0&average_speed_via_cdn=0&clean_average_speed_via_staticseeds=0"
            "&average_speed_via_staticseeds=0&clean_average_speed_via_p2p=0&average_speed_via_p2p=0"
            "&cdn_stats=%7B%22n%2Fa%22%3A%220%22%7D");
}

TEST_F(EventTextTest, GivenValues) {
  Event event(1, "e");
  // The request URL carries its own query; escaped, its & and = stay inside the value instead of
  // starting a field r.
  event.AddTransactionId("ABC").AddParameterName("-a;-b;").AddRequestUrl("http://h/p?q=1&r=2")
      .AddProcessName(3).AddInterrupted(false).AddServerStatusCode(404).AddCurlErrorCode(-1)
      .AddRequestAttemptIndex(2).AddRequestUrlIndex(1).AddPatchFileName(L"a.zmpkg_b.zmpkg");
  EXPECT_EQ(Kind1(event),
            "&transaction_id=ABC&parameter_name=-a%3B-b%3B&request_url=http%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D2"
            "&process_name=unpack&interrupted=0&server_status_code=404&curl_error_code=-1"
            "&request_attempt_index=2&request_url_index=1&patch_file_name=a.zmpkg_b.zmpkg");
}

// Values from the update service's answer and the configuration cannot add
// fields or end the query.
TEST_F(EventTextTest, ValuesAreEscaped) {
  Config()->settings.SetLang(L"e&n #x");
  PartDownloadRecord record;
  record.counters.time = 1;
  record.counters.AddTotalBytes(SOURCE_KIND_CDN, L"h\"&\\", 1);
  Event event(0, "e");
  event.AddGameLanguage().AddPartVersionTo(L"cl ient", L"1.0&installation_id=x").AddPatchFileName(L"p q&r.zmpkg");
  event.AddAverageSpeeds(record);
  const std::string fields = Kind0(event);
  // 102 is the length of the expected prefix, which stops inside ".zmpkg". The space in the part
  // name is escaped too, although it is part of a field name.
  EXPECT_EQ(fields.substr(0, 102),
            "&game_language=e%26n%20%23x&cl%20ient_version_to=1.0%26installation_id%3Dx"
            "&patch_file_name=p%20q%26r.z");
  // The host is a JSON string with its quote and backslash escaped.
  EXPECT_NE(fields.find("&cdn_stats=%7B%22h%5Cu0022%5Cu0026%5Cu005c%22%3A%220%22%7D"), std::string::npos) << fields;
  // Both work on the UTF-8 bytes, so one letter becomes two escapes. They differ in the case of
  // the hex digits, and the lower-case form is the one seen in the event date.
  EXPECT_EQ(UrlEscape("\xC3\xBC ~-._"), "%C3%BC%20~-._");
  EXPECT_EQ(EscapeLowerHex("\xC3\xBC ~-._!*()+:"), "%c3%bc%20~-._!*()%2b%3a");
}

}  // namespace
}  // namespace stats::testing
