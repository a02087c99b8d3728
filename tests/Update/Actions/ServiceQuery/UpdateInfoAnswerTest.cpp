/*
 * Checks how the update-information code handles text, without a network and without stepping an
 * action. An answer's XML goes through parseUpdateInfo and comes back as a PatchInfo, or as
 * nothing when it is refused, with the reason in log_. Entry, Answer and AllLatest build that XML
 * from the inside out: file entries, then the patch around them with its part list. The later
 * tests cover version texts, the moment an error becomes due, and the request address built from
 * the configuration and the recorded installation id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Time/Clock.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/ServiceQuery/RecordingStatistics.h"
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"
#include "Update/Actions/ServiceQuery/UpdateServiceQuery.h"
#include "Update/Actions/ServiceQuery/VersionText.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

using Volume = PatchInfo::ArchiveVolumeFile;

// One file entry of an answer.
std::string Entry(const std::string& name, const std::string& size = "100", const std::string& extra = "",
                  const std::string& http = "<http name=\"cdn1\">http://cdn/f</http>") {
  // The arguments go in unescaped, so a case can hand character references, control characters or
  // missing elements straight to the parser.
  return "<file patchid=\"p1\"><name>" + name + "</name><size>" + size + "</size>" + http + extra + "</file>";
}

// By default the client is marked outdated, which rules out a preload; preload cases pass
// AllLatest instead.
std::string Answer(const std::string& body, const std::string& parts = "<part name=\"client\" latest=\"0\"/>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><parts>" + parts + "</parts><target>client</target>" +
         body + "</patch>";
}

// Uses both accepted spellings of a set flag, 1 and true.
std::string AllLatest() {
  return "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/>"
         "<part name=\"content\" latest=\"true\"/>";
}

class UpdateInfoAnswerTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    // The chain decides which targets are accepted: client belongs to f0, udsound does not.
    SelectChain(L"f0");
  }
  std::optional<PatchInfo> Parse(const std::string& xml, bool expand = false) {
    // The text is handed over as a C string and ends at the first NUL byte, so the NUL cases have
    // to use character references. The flag expand turns short version forms into long ones.
    return ActionGetUpdateInfo::parseUpdateInfo(String(xml.c_str()), expand);
  }
};

TEST_F(UpdateInfoAnswerTest, ReadsEntriesSourcesAndSeeds) {
  const std::string body =
      "<private_ptp_enabled>TRUE</private_ptp_enabled><version_from>1.0</version_from><version_to>1.1</version_to>"
      "<dynamic_content>http://dyn/page</dynamic_content><reference_repository>http://repo</reference_repository>"
      "<content>" +
      Entry("a.zmpkg.001", "4294967295",
            "<torrent>http://t/a1.torrent</torrent><torrent></torrent>"
            "<web_seeds><url threads=\"3\">http://seed/a1</url><url threads=\"0\">http://one/a1</url>"
            "<url threads=\"-2\">http://two/a1</url><url>http://three/a1</url></web_seeds>",
            "<http name=\"cdn1\">http://cdn/a1</http><http name=\"cdn2\"></http><http>http://cdn3/a1</http>") +
      Entry("a.zmpkg.002", "7") + "</content>";
  const auto info = Parse(Answer(body));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->target, L"client");
  EXPECT_EQ(info->version_from, L"1.0");
  EXPECT_EQ(info->version_to, L"1.1");
  EXPECT_EQ(info->dynamic_content, L"http://dyn/page");
  EXPECT_EQ(info->reference_repository, L"http://repo");
  // The volumes .001 and .002 are gathered into one archive, in the order of their entries.
  ASSERT_EQ(info->GetArchives().size(), 1u);
  const auto& volumes = info->GetArchives().front()->GetVolumes();
  ASSERT_EQ(volumes.size(), 2u);

  const Volume& first = *volumes[0];
  EXPECT_EQ(first.entryIndex, 0u);
  EXPECT_EQ(first.fileName, L"a.zmpkg.001");
  EXPECT_EQ(first.patchId, L"p1");
  // The largest size that 32 bits can hold must come through unchanged.
  EXPECT_EQ(first.size, 4294967295u);
  EXPECT_EQ(first.bytesOnDisk, 0u);
  // A volume with a torrent address starts by fetching the torrent file; the second volume has
  // none and starts with HTTP.
  EXPECT_EQ(first.state, Volume::VFS_GET_TORRENT);
  EXPECT_FALSE(first.downloaded);
  // The flag is given once for the whole answer, in capitals, and is handed on to the volume.
  EXPECT_TRUE(first.privatePeerToPeer);
  EXPECT_EQ(first.torrentUrls, std::vector<String>{L"http://t/a1.torrent"});
  // Sources keep the order of the answer. The empty cdn2 element is dropped, and the last source,
  // which has no name attribute, gets an empty name.
  const std::vector<std::pair<String, String>> sources{{L"http://cdn/a1", L"cdn1"}, {L"http://cdn3/a1", L""}};
  EXPECT_EQ(first.httpSources, sources);
  // A seed with threads="3" becomes three addresses, numbered with _idx from 1 to 3. With 0, -2 or
  // no attribute the address is taken once, without a number. The plain HTTP sources count as
  // seeds too, which makes 2 + 3 + 3 = 8 entries.
  const std::set<String> seeds{L"http://cdn/a1",      L"http://cdn3/a1",     L"http://one/a1",
                               L"http://seed/a1?_idx=1", L"http://seed/a1?_idx=2", L"http://seed/a1?_idx=3",
                               L"http://three/a1",    L"http://two/a1"};
  EXPECT_EQ(first.webSeeds, seeds);

  const Volume& second = *volumes[1];
  EXPECT_EQ(second.entryIndex, 1u);
  EXPECT_EQ(second.state, Volume::VFS_HTTP);  // no torrent file
  EXPECT_EQ(second.webSeeds, std::set<String>{L"http://cdn/f"});
}

// After trimming, only 1 and true in either case set a flag; "yes" and a missing attribute leave
// it false. A missing and a blank name both end up under the empty key, and x, given first as 1
// and then as 0, ends as false.
TEST_F(UpdateInfoAnswerTest, LatestFlagsAreTrimmedAndStrict) {
  const std::string parts =
      "<part name=\"  client \t\" latest=\" TRUE \n\"/><part name=\"launcher\" latest=\"yes\"/>"
      "<part name=\"content\"/><part latest=\"1\"/><part name=\"   \" latest=\"1\"/><part name=\"x\" latest=\"1\"/>"
      "<part name=\"x\" latest=\"0\"/>";
  const auto info = Parse(Answer("", parts));
  ASSERT_TRUE(info);
  const std::map<String, bool> expected{{L"", true}, {L"client", true}, {L"content", false},
                                        {L"launcher", false}, {L"x", false}};
  EXPECT_EQ(info->latestFlags, expected);
}

// An entry without a torrent falls back to HTTP, except when the transport is torrent only: there
// is then no way to load the volume, and the whole answer is refused.
TEST_F(UpdateInfoAnswerTest, TransportDecidesHowVolumesAreFetched) {
  const std::string withTorrent = Answer("<content>" + Entry("a.zmpkg", "1", "<torrent>http://t</torrent>") +
                                         "</content>");
  const std::string withoutTorrent = Answer("<content>" + Entry("a.zmpkg") + "</content>");
  struct Case {
    utils::TRANSPORT_TYPE transport;
    const std::string* answer;
    bool accepted;
    Volume::VOLUME_FILE_STATE state;
  } cases[] = {
      {utils::TRANSPORT_COMBINED, &withTorrent, true, Volume::VFS_GET_TORRENT},
      {utils::TRANSPORT_TORRENT, &withTorrent, true, Volume::VFS_GET_TORRENT},
      {utils::TRANSPORT_HTTP, &withTorrent, true, Volume::VFS_HTTP},
      {utils::TRANSPORT_COMBINED, &withoutTorrent, true, Volume::VFS_HTTP},
      {utils::TRANSPORT_TORRENT, &withoutTorrent, false, Volume::VFS_HTTP},
  };
  for (const Case& c : cases) {
    // Parsing reads the transport setting, so it has to be set before Parse.
    Config()->settings.SetLauncherTransport(c.transport);
    const auto info = Parse(*c.answer);
    ASSERT_EQ(info.has_value(), c.accepted) << c.transport;
    if (info) {
      EXPECT_EQ(info->GetArchives().front()->GetVolumes()[0]->state, c.state) << c.transport;
    }
  }
}

// A limit on the number of digits must not count leading zeros: 0004294967295 has 13 digits and
// still fits into 32 bits. Surrounding white space is dropped, and 012 is decimal 12, not octal
// 10.
TEST_F(UpdateInfoAnswerTest, ASizeIsItsValueWhateverLeadingZerosItHas) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"7", 7u}, {"00000000100", 100u}, {"0004294967295", 4294967295u}, {"\n 012 \t", 12u}};
  for (const auto& [text, size] : cases) {
    const auto info = Parse(Answer("<content>" + Entry("a.zmpkg", text) + "</content>"));
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->GetArchives().front()->GetVolumes().front()->size, size) << text;
  }
}

// One unusable entry is enough to refuse the answer, even next to a good one. The size 4294967296
// is one more than 32 bits can hold and would become 0 if it were simply cut down.
TEST_F(UpdateInfoAnswerTest, ABadEntryRefusesTheWholeAnswer) {
  const struct {
    const char* why;
    // A name has to be a plain file name: folders, drives, absolute paths and names made of dots
    // are refused. In the raw control character case the literal is split after \x01, because the
    // following b would otherwise be read as another hex digit of the escape.
    std::string answer;
  } cases[] = {
      {"size 0", Answer("<content>" + Entry("a.zmpkg", "0") + "</content>")},
      {"size beyond 32 bits", Answer("<content>" + Entry("a.zmpkg", "4294967296") + "</content>")},
      {"size far beyond 32 bits", Answer("<content>" + Entry("a.zmpkg", "000099999999999999999999") + "</content>")},
      {"zeros only", Answer("<content>" + Entry("a.zmpkg", "00000000000") + "</content>")},
      {"size not a number", Answer("<content>" + Entry("a.zmpkg", "12kb") + "</content>")},
      {"negative size", Answer("<content>" + Entry("a.zmpkg", "-5") + "</content>")},
      {"no size", Answer("<content><file><name>a</name><http>http://x</http></file></content>")},
      {"no http source", Answer("<content>" + Entry("a.zmpkg", "5", "", "") + "</content>")},
      {"only an empty http source", Answer("<content>" + Entry("a.zmpkg", "5", "", "<http> </http>") + "</content>")},
      {"no name", Answer("<content><file><size>5</size><http>http://x</http></file></content>")},
      {"blank name", Answer("<content>" + Entry("  \n ") + "</content>")},
      {"name climbs out", Answer("<content>" + Entry("../../SorvoLauncher") + "</content>")},
      {"name with a folder", Answer("<content>" + Entry("sub\\a.zmpkg") + "</content>")},
      {"absolute name", Answer("<content>" + Entry("/etc/passwd") + "</content>")},
      {"drive name", Answer("<content>" + Entry("C:a.zmpkg") + "</content>")},
      {"dot name", Answer("<content>" + Entry(".") + "</content>")},
      {"one bad entry of two", Answer("<content>" + Entry("a.zmpkg.001") + Entry("..") + "</content>")},
      {"bad preload entry", Answer("<preload>" + Entry("a.zmpkg", "x") + "</preload>", AllLatest())},
      {"text beside the entries", Answer("<content>junk" + Entry("a.zmpkg") + "</content>")},
      {"target outside the chain", "<patch><target>udsound</target></patch>"},
      {"version_to missing", Answer("<version_from>1.0</version_from>")},
      {"not XML", "<patch><content>"},
      // A character XML forbids makes the answer not well-formed; NUL would
      // otherwise cut the name short.
      {"NUL by reference in a name", Answer("<content>" + Entry("a&#0;b.zmpkg") + "</content>")},
      {"NUL by hex reference", Answer("<content>" + Entry("a&#x0;b.zmpkg") + "</content>")},
      {"control character by reference", Answer("<content>" + Entry("a&#1;b.zmpkg") + "</content>")},
      {"control character by reference in an attribute",
       Answer("<content>" + Entry("a.zmpkg", "5", "", "<http name=\"a&#x1F;\">http://x</http>") + "</content>")},
      {"raw control character", Answer("<content>" + Entry("a\x01" "b.zmpkg") + "</content>")},
      {"reference beyond Unicode", Answer("<content>" + Entry("a&#x110000;b.zmpkg") + "</content>")},
      {"non-character by reference", Answer("<content>" + Entry("a&#xFFFE;b.zmpkg") + "</content>")},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the count of 1 below belongs to this answer alone.
    log_.Clear();
    EXPECT_FALSE(Parse(c.answer)) << c.why;
    EXPECT_EQ(log_.Count(L"ERROR:\tinvalid xml data.\r\nxml:\r\n<"), 1) << c.why;
  }
  log_.Clear();
  // An empty answer is refused as well, but without a log line.
  EXPECT_FALSE(Parse(""));
  EXPECT_TRUE(log_.Lines().empty());
}

// The case with both lists marks every part as latest, so it can fail only for having both. The
// second case then shows that an outdated part alone is enough to refuse a preload.
TEST_F(UpdateInfoAnswerTest, ContentAndPreloadRules) {
  const std::string entries = Entry("a.zmpkg");
  struct Case {
    const char* why;
    std::string answer;
    const wchar_t* logLine;  // null: accepted
  } cases[] = {
      {"both lists", Answer("<content>" + entries + "</content><preload>" + entries + "</preload>", AllLatest()),
       L"ERROR:\tIncorrect server response: there are files to load and files to preload simultaneously"},
      {"preload while a part is outdated", Answer("<preload>" + entries + "</preload>"),
       L"ERROR:\tIncorrect server response: there are files to preload however not all parts are updated"},
      {"preload", Answer("<preload>" + entries + "</preload>", AllLatest()), nullptr},
  };
  for (const Case& c : cases) {
    log_.Clear();
    const auto info = Parse(c.answer);
    EXPECT_EQ(info.has_value(), c.logLine == nullptr) << c.why;
    if (c.logLine) {
      EXPECT_EQ(log_.Count(c.logLine), 1) << c.why;
    }
  }
  // An answer for a target outside the chain names it.
  log_.Clear();
  // The whole text is just a target, so nothing else in the answer could explain the refusal.
  EXPECT_FALSE(Parse("<patch><target>udsound</target></patch>"));
  EXPECT_TRUE(log_.Has(L"Unsupported update target (target = udsound) received from update service"));
}

TEST_F(UpdateInfoAnswerTest, PreloadEntriesCountFromZeroAgain) {
  const auto info =
      Parse(Answer("<preload>" + Entry("a.zmpkg") + Entry("b.zmpkg") + "</preload>", AllLatest()));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsPreload());
  // The answer has no version elements; a preload fills both fields with this word instead.
  EXPECT_EQ(info->version_from, L"preload");
  EXPECT_EQ(info->version_to, L"preload");
  // The two entries have different file names but the same patchid, and both land in the first
  // archive.
  const auto& volumes = info->GetArchives().front()->GetVolumes();
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0]->entryIndex, 0u);
  EXPECT_EQ(volumes[1]->entryIndex, 1u);
  EXPECT_TRUE(volumes[0]->preload);
}

// Versions that are missing at the start or equal leave both fields empty. Equality is judged
// after the expansion: 12.3 becomes 0.1.2.0.3 and meets the long form in version_to. The client is
// marked outdated in these answers and no files are listed, which parsing alone accepts.
TEST_F(UpdateInfoAnswerTest, VersionRules) {
  struct Case {
    const char* why;
    std::string versions;
    bool expand;
    const wchar_t* from;
    const wchar_t* to;
  } cases[] = {
      {"no version_from, no files", "", false, L"", L""},
      {"no version_from, version_to ignored", "<version_to>2</version_to>", false, L"", L""},
      {"equal versions", "<version_from>1.2</version_from><version_to>1.2</version_to>", false, L"", L""},
      {"short forms kept", "<version_from>12.345</version_from><version_to>12.346</version_to>", false, L"12.345",
       L"12.346"},
      {"short forms expanded", "<version_from>12.345</version_from><version_to>13.0</version_to>", true,
       L"0.1.2.0.345", L"0.1.3.0.0"},
      {"expanded forms that meet", "<version_from>12.3</version_from><version_to>0.1.2.0.3</version_to>", true, L"",
       L""},
  };
  for (const Case& c : cases) {
    const auto info = Parse(Answer(c.versions), c.expand);
    ASSERT_TRUE(info) << c.why;
    EXPECT_EQ(info->version_from, c.from) << c.why;
    EXPECT_EQ(info->version_to, c.to) << c.why;
  }
}

// Values lose the line breaks and indentation around them, and comments or processing instructions
// between elements are passed over. Real text between the entries is different: it refuses the
// answer, as the "junk" case above shows.
TEST_F(UpdateInfoAnswerTest, IndentationAndCommentsAreLayout) {
  const std::string answer = R"(<?xml version="1.0" encoding="utf-8"?>
<patch>
  <!-- parts -->
  <parts>
    <part name="client" latest="0"/>
  </parts>
  <target>
    client
  </target>
  <content>
    <!-- the one file -->
    <file patchid="p">
      <name>
        a.zmpkg
      </name>
      <!-- its size -->
      <size> 42 </size>
      <http name="cdn">
        http://cdn/a.zmpkg
      </http>
    </file>
    <?pi ignored?>
  </content>
  <version_from>
    1.0
  </version_from>
  <version_to>1.1</version_to>
</patch>
)";
  const auto info = Parse(answer);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->target, L"client");
  EXPECT_EQ(info->version_from, L"1.0");
  ASSERT_EQ(info->GetArchives().size(), 1u);
  const auto& volumes = info->GetArchives().front()->GetVolumes();
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0]->fileName, L"a.zmpkg");
  EXPECT_EQ(volumes[0]->size, 42u);
  EXPECT_EQ(volumes[0]->GetHttpUrl(0), std::optional<String>(L"http://cdn/a.zmpkg"));
}

// Only a first number of exactly two digits without a leading zero, followed by a dot and nothing
// but digits, is expanded: 12.345 is split into 1 and 2 and becomes 0.1.2.0.345. Everything else
// comes back unchanged, including the last case, whose full-width first character is not taken for
// a digit.
TEST(VersionTextTest, ShortFormsExpand) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"12.345", L"0.1.2.0.345"}, {L"10.0", L"0.1.0.0.0"}, {L"95.3", L"0.9.5.0.3"},   {L"2.5", L"2.5"},
      {L"012.3", L"012.3"},        {L"12.", L"12."},        {L"12.3a", L"12.3a"},      {L"0.12.1", L"0.12.1"},
      {L"09.1", L"09.1"},          {L"100.1", L"100.1"},    {L"", L""},                {L"１2.3", L"１2.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandVersionText(L"client", c.in), c.out) << c.in;
}

// A text whose second field is "unknown" after a leading 0, in any case, becomes plain "unknown",
// whatever follows. With 1.0 in front, or with the word cut short, it is left alone.
TEST(VersionTextTest, UnknownVersionsNormalise) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"0.unknown", L"unknown"}, {L"0.UNKNOWN.5", L"unknown"}, {L"0.Unknown", L"unknown"},
      {L"1.0.unknown", L"1.0.unknown"}, {L"0.unknow", L"0.unknow"}, {L"unknown", L"unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(ActionGetUpdateInfo::NormalizeVersion(c.in), c.out) << c.in;
}

TEST(UpdateInfoErrorTest, DueAfter400MillisecondsAcrossTheWrap) {
  // 0xFFFFFF00 lies 256 ms before a 32-bit tick count wraps, so 400 ms later such a count stands
  // at 144. The elapsed time must still come out as 400.
  for (const std::uint64_t start : {std::uint64_t{5000}, std::uint64_t{0xFFFFFF00u}}) {
    testing::FakeClock clock(start);
    UpdateInfoError error(UpdateInfoError(), platform::TickCount());
    EXPECT_FALSE(error.IsDue());
    clock.Advance(400);
    // Exactly 400 ms is not yet due; it takes one more.
    EXPECT_FALSE(error.IsDue()) << start;
    clock.Advance(1);
    EXPECT_TRUE(error.IsDue()) << start;
  }
  // An error with no details set is a request error that may be retried, has status 4 and brings
  // no text of its own.
  const UpdateInfoError defaults;
  EXPECT_EQ(defaults.kind, UpdateInfoError::KIND_REQUEST);
  EXPECT_TRUE(defaults.IsRetryAllowed());
  EXPECT_EQ(defaults.GetStatusKind(), 4);
  EXPECT_TRUE(defaults.GetMessage().empty());
}

// statistics_ is needed even though no calls are compared here: it supplies the installation id
// that goes into each address.
class UpdateServiceQueryTest : public UpdateInfoAnswerTest {
 protected:
  testing::RecordingStatistics statistics_;
};

// The parts appear in chain order, in the target list as well as in the version parameters. No
// version is set for content, so it is sent as unknown.
TEST_F(UpdateServiceQueryTest, QueryNamesEveryPartOfTheChain) {
  Config()->settings.SetLang(L"en");
  Config()->SetPartVersion(L"launcher", L"0.1.2.0.3");
  Config()->SetPartVersion(L"client", L"1.2");
  EXPECT_EQ(ActionGetUpdateInfo::BuildRequestUrl(L"http://us/info"),
            L"http://us/info?protocol_ver=4&install_id=0123456789ABCDEF0123456789ABCDEF01234567"
            L"&target=launcher,client,content&launcher_ver=0.1.2.0.3&client_ver=1.2&content_ver=unknown&lang=en");

  // Migration: the system part alone.
  Config()->settings.SetMigrationModeEnabled(true);
  EXPECT_EQ(ActionGetUpdateInfo::BuildRequestUrl(L"http://us/info"),
            L"http://us/info?protocol_ver=4&install_id=0123456789ABCDEF0123456789ABCDEF01234567"
            L"&target=launcher&launcher_ver=0.1.2.0.3&lang=en");
}

// An & or # inside a value would start another parameter or end the query, so they are sent as %26
// and %23. The accented letter is escaped as its two UTF-8 bytes, and the percent sign itself
// becomes %25, which turns 2%3 into 2%253. The commas of the target list are separators and stay
// as they are.
TEST_F(UpdateServiceQueryTest, ValuesCannotChangeTheQuery) {
  SelectChain(L"f4");
  Config()->settings.SetLang(L"e n&x=1");
  Config()->SetPartVersion(L"client", L"1.2 &launcher_ver=9#frag");
  Config()->SetPartVersion(L"locale", L"1+1,2%3");
  statistics_.installationId = L"id?x=\u00e9";
  const String url = ActionGetUpdateInfo::BuildRequestUrl(L"http://us/info");
  EXPECT_EQ(url, L"http://us/info?protocol_ver=4&install_id=id%3Fx%3D%C3%A9&target=launcher,locale,client"
                 L"&launcher_ver=unknown&locale_ver=1%2B1%2C2%253&client_ver=1.2%20%26launcher_ver%3D9%23frag"
                 L"&lang=e%20n%26x%3D1");
  EXPECT_EQ(EscapeQueryValue(L"0.1.2.0.345"), L"0.1.2.0.345");
  // These characters pass unescaped, whereas the plus sign and the comma in the locale version
  // above do not.
  EXPECT_EQ(EscapeQueryValue(L"a-b_c~d!$'()*;:@/"), L"a-b_c~d!$'()*;:@/");
}

}  // namespace
}  // namespace zm
