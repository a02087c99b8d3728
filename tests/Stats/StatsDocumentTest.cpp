#include "Stats/StatsDocument.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

#include "StatsTestFixture.h"

namespace stats::testing {
namespace {

namespace pt = boost::property_tree;

pt::ptree Parse(const std::string& text) {
  std::istringstream in(text);
  pt::ptree tree;
  pt::read_xml(in, tree);
  return tree;
}

std::vector<std::string> ChildNames(const pt::ptree& node) {
  std::vector<std::string> names;
  for (const auto& child : node) {
    if (child.first != "<xmlattr>") names.push_back(child.first);
  }
  return names;
}

class RecordingStorage : public IStatisticStorage {
 public:
  bool Store(const std::string& text) override {
    texts.push_back(text);
    if (fail) throw std::runtime_error("store failed");
    return false;
  }
  std::vector<std::string> texts;
  bool fail = false;
};

class StatsDocumentTest : public StatsTest {
 protected:
  GeneralStats Filled() {
    GeneralStats s;
    s.dateUtc = "2015-03-04T09:34:56";
    s.versionFrom = "1";
    s.versionTo = "2";
    s.language = "en";
    s.downloadSpeedLimited = true;
    s.targets = {"content", "client"};
    s.updateTime = 100;
    s.downloadTime = 10;
    s.downloadSize = 5000;
    s.downloadAverageSpeed = 500;
    s.perPeerType[PEER_TYPE_HTTP] = {5000, 2, 0.0};
    s.perPeerProvider[PEER_PROVIDER_DHT] = {123456, 1, 123456.0};
    s.perPeerProvider[PEER_PROVIDER_LSD] = {10, 3, 10.0 / 3.0};
    s.bdiffPerFileTime = {{"b.dat", 3}, {"a.dat", 1}};
    s.uploadSize = 7;
    s.filesCountIc = 2;
    s.filesSizeIc = 99;
    PatchEntry& second = s.Patch("z.zmpkg");
    second.protocol = "http";
    second.downloadTime = 11;
    PatchEntry& first = s.Patch("a.zmpkg");
    first.protocol = "p2p";
    first.patchSize = 4000;
    first.fullyDownloaded = false;
    return s;
  }
};

TEST_F(StatsDocumentTest, LayoutAndOrder) {
  const std::string text = BuildStatsInfoDocument(Filled(), "content");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;

  const pt::ptree tree = Parse(text);
  ASSERT_EQ(ChildNames(tree), std::vector<std::string>{"protocol"});
  const pt::ptree& protocol = tree.get_child("protocol");
  EXPECT_EQ(protocol.get<std::string>("<xmlattr>.name"), "stats_info");
  EXPECT_EQ(protocol.get<std::string>("<xmlattr>.version"), "1.2");
  EXPECT_EQ(ChildNames(protocol), (std::vector<std::string>{"general_stats", "patches"}));

  const pt::ptree& general = protocol.get_child("general_stats");
  EXPECT_EQ(ChildNames(general),
            (std::vector<std::string>{"id", "version_from", "version_to", "language", "date_utc", "interrupted",
                                      "download_speed_limited", "targets", "update_time", "unpack_time",
                                      "bdiffs_time", "download_interrupted", "unpack_interrupted",
                                      "bdiffs_interrupted", "download_time", "download_size",
                                      "download_average_speed", "download_size_per_peer_type",
                                      "download_size_per_peer_provider", "bdiff_per_file_time", "upload_size",
                                      "files_count_ic", "files_size_ic", "patch_names"}));
  EXPECT_EQ(general.get<std::string>("id"), kInstallationId);
  EXPECT_EQ(general.get<std::string>("interrupted"), "false");
  EXPECT_EQ(general.get<std::string>("download_speed_limited"), "true");
  EXPECT_EQ(general.get<std::string>("targets.<xmlattr>.active"), "content");
  EXPECT_EQ(ChildNames(general.get_child("download_size_per_peer_type")),
            (std::vector<std::string>{"static_seeds", "web_seeds", "launcher", "other", "http"}));
  EXPECT_EQ(ChildNames(general.get_child("download_size_per_peer_provider")),
            (std::vector<std::string>{"dht", "tracker", "lsd", "peer_exchange", "no_provider"}));
  EXPECT_EQ(ChildNames(protocol.get_child("patches.patch")),
            (std::vector<std::string>{"patch_name", "id", "date_utc", "protocol", "patch_size", "download_time",
                                      "unpack_time", "fully_downloaded", "parallel_downloaded", "server_ip"}));

  // Exact forms: empty elements, sorted targets and patches, numbers.
  for (const char* fragment : {
           "<targets active=\"content\"><target id=\"client\"/><target id=\"content\"/></targets>",
           "<http download_size=\"5000\" peers_count=\"2\"/>",
           "<dht download_size=\"123456\" peers_count=\"1\" rate=\"123456\"/>",
           "<lsd download_size=\"10\" peers_count=\"3\" rate=\"3.333333333333333\"/>",
           "<tracker download_size=\"0\" peers_count=\"0\" rate=\"0\"/>",
           "<bdiff_per_file_time><file name=\"b.dat\" time=\"3\"/><file name=\"a.dat\" time=\"1\"/>"
           "</bdiff_per_file_time>",
           "<patch_names><patch_name>a.zmpkg</patch_name><patch_name>z.zmpkg</patch_name></patch_names>",
           "<patch><patch_name>a.zmpkg</patch_name><id>0123456789ABCDEF0123456789ABCDEF01234567</id>"
           "<date_utc>2015-03-04T09:34:56</date_utc><protocol>p2p</protocol><patch_size>4000</patch_size>"
           "<download_time>0</download_time><unpack_time>0</unpack_time><fully_downloaded>false"
           "</fully_downloaded><parallel_downloaded>false</parallel_downloaded><server_ip>0.0.0.0</server_ip>"
           "</patch>",
       }) {
    EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
  }
}

TEST_F(StatsDocumentTest, NoPatchesNoPartsAndEscapes) {
  GeneralStats s;
  s.targets = {"a&b<c"};
  s.bdiffPerFileTime = {{"x&y.dat", 1}};
  const std::string text = BuildStatsInfoDocument(s, "");
  const pt::ptree general = Parse(text).get_child("protocol.general_stats");
  EXPECT_EQ(general.count("patch_names"), 0u);
  EXPECT_NE(text.find("<patches/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<targets active=\"\"><target id=\"a&amp;b&lt;c\"/></targets>"), std::string::npos) << text;
  EXPECT_NE(text.find("<file name=\"x&amp;y.dat\" time=\"1\"/>"), std::string::npos) << text;
  EXPECT_EQ(general.get<std::string>("targets.target.<xmlattr>.id"), "a&b<c");
}

TEST_F(StatsDocumentTest, ConsistencyAllowsOneSecondMore) {
  GeneralStats s = Filled();
  s.downloadTime = 10;
  s.Patch("z.zmpkg").downloadTime = 11;
  EXPECT_TRUE(IsStatsInfoConsistent(s));
  s.Patch("z.zmpkg").downloadTime = 12;
  EXPECT_FALSE(IsStatsInfoConsistent(s));
}

TEST_F(StatsDocumentTest, SendStatsInfoHandsTheDocumentToEveryStore) {
  UseChain(L"f0", 0);
  auto first = std::make_shared<RecordingStorage>();
  auto second = std::make_shared<RecordingStorage>();
  statistics_->AddStorage(first);
  statistics_->AddStorage(second);
  *statistics_->LockGeneralStats() = Filled();
  // The stores' own answers do not matter.
  EXPECT_TRUE(statistics_->SendStatsInfo());
  ASSERT_EQ(first->texts.size(), 1u);
  EXPECT_EQ(first->texts, second->texts);
  EXPECT_NE(first->texts[0].find("<targets active=\"content\">"), std::string::npos);

  statistics_->LockGeneralStats()->Patch("z.zmpkg").downloadTime = 12;
  EXPECT_FALSE(statistics_->SendStatsInfo());
  EXPECT_EQ(first->texts.size(), 1u);

  statistics_->LockGeneralStats()->Patch("z.zmpkg").downloadTime = 0;
  first->fail = true;
  EXPECT_FALSE(statistics_->SendStatsInfo());
  EXPECT_EQ(second->texts.size(), 1u);

  statistics_->ClearStorages();
  EXPECT_TRUE(statistics_->SendStatsInfo());
}

}  // namespace
}  // namespace stats::testing
