// The test update service on its own: the demo game's versions, the data it
// builds with the real tools, its answers as the client's parser reads them,
// the bytes it serves, the faults tests can inject, and the demo program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engines/Torrent/TorrentFileInfo.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityList.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/GlobalConfig.h"
#include "support/Processes/ChildProcess.h"
#include "support/Servers/SuiteServiceData.h"
#include "support/Servers/UpdateService.h"
#include "support/TempFolder.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

// contentRange stays empty when the reply has no such header.
struct Got {
  int status = 0;
  std::string body;
  std::string contentRange;
};

// One GET on its own connection.
Got Get(std::uint16_t port, const std::string& target, const std::string& range = std::string()) {
  namespace http = boost::beast::http;
  // Everything here blocks, and a failed connect, write or read throws, which fails the calling
  // test.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1");
  if (!range.empty()) request.set(http::field::range, range);
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast limits a response body to 8 MiB by default; larger volumes would fail to read without
  // this.
  parser.body_limit(64u << 20);
  http::read(socket, buffer, parser);
  Got got;
  got.status = static_cast<int>(parser.get().result_int());
  got.body = parser.get().body();
  got.contentRange = std::string(parser.get()[http::field::content_range]);
  return got;
}

// The launcher's version is fixed at 1.0, so the tests vary only the client and the content. The
// values go in unescaped and must already be fit for a URL.
std::string Query(const std::string& client, const std::string& content) {
  return "protocol_ver=4&install_id=X&target=launcher,client,content&launcher_ver=1.0&client_ver=" + client +
         "&content_ver=" + content + "&lang=en";
}

// Volumes of 24k against versions of about 96 KiB make a whole version span several volumes while
// the build stays small.
UpdateServiceOptions SmallOptions() {
  UpdateServiceOptions options;
  options.game.size = 96 * 1024;
  options.volumeSize = "24k";
  return options;
}

// The data is built once for the suite and shared, while each test gets its own service, so
// settings, overrides and recorded requests do not leak between tests. A test that changes the
// shared folder has to undo it.
class UpdateServiceTest : public GlobalConfigTest {
 protected:
  static void SetUpTestSuite() { data_.Build(SmallOptions()); }
  static void TearDownTestSuite() { data_.Drop(); }
  void SetUp() override {
    GlobalConfigTest::SetUp();
    SelectChain(L"f0");
  }

  // A status other than 200 fails the test but does not stop it; the body is parsed all the same,
  // so the caller still has to check that a value came back.
  std::optional<PatchInfo> Parse(const ServiceReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return ActionGetUpdateInfo::parseUpdateInfo(String(reply.body.c_str()), false);
  }

  static SuiteServiceData data_;
  UpdateService service_{*data_};
};

SuiteServiceData UpdateServiceTest::data_;

TEST(DemoGameTest, VersionsAddChangeAndDropFiles) {
  // The three values are the size, the number of versions and the seed.
  const DemoGame game({64 * 1024, 3, 5});
  const std::vector<std::string> client1 = game.Files("client", 1);
  const std::vector<std::string> client2 = game.Files("client", 2);
  const std::vector<std::string> content3 = game.Files("content", 3);
  const auto has = [](const std::vector<std::string>& files, const std::string& file) {
    return std::find(files.begin(), files.end(), file) != files.end();
  };
  // Version 2 drops one client file and adds another, which gives the patch from 1 to 2 both a
  // gone file and a new one.
  EXPECT_TRUE(has(client1, "bin/legacy.dll") && !has(client2, "bin/legacy.dll"));
  EXPECT_TRUE(!has(client1, "bin/netcode.dll") && has(client2, "bin/netcode.dll"));
  EXPECT_TRUE(has(game.Files("content", 2), "content/intro.txt") && !has(content3, "content/intro.txt"));
  EXPECT_TRUE(has(content3, "content/levels/level3.map"));
  EXPECT_TRUE(has(client1, "sorvo"));

  // ChangedIn has to agree with the bytes: engine.dll differs between 1 and 2, while physics.dll
  // stays the same until 3. The patch builder relies on this to leave unchanged files out.
  EXPECT_NE(game.Bytes("bin/engine.dll", 1), game.Bytes("bin/engine.dll", 2));
  EXPECT_TRUE(game.ChangedIn("bin/engine.dll", 2));
  EXPECT_EQ(game.Bytes("bin/physics.dll", 1), game.Bytes("bin/physics.dll", 2));
  EXPECT_FALSE(game.ChangedIn("bin/physics.dll", 2));
  EXPECT_TRUE(game.ChangedIn("bin/physics.dll", 3));
  EXPECT_FALSE(game.ChangedIn("bin/netcode.dll", 2));  // new, not changed
  // A file that the version does not have reads as empty instead of failing.
  EXPECT_EQ(game.Bytes("bin/legacy.dll", 2), "");
  EXPECT_NE(game.Bytes("sorvo", 2).find("version 2.0"), std::string::npos);

  // The same options give the same bytes; another seed others.
  EXPECT_EQ(game.Bytes("content/world.pak", 3), DemoGame({64 * 1024, 3, 5}).Bytes("content/world.pak", 3));
  EXPECT_NE(game.Bytes("content/world.pak", 3), DemoGame({64 * 1024, 3, 6}).Bytes("content/world.pak", 3));

  // The size is the size of a whole version, roughly.
  for (const std::uint64_t size : {64ull << 10, 4ull << 20}) {
    // One version is summed over all parts and may miss the asked size by a fifth below or a tenth
    // above. For 64 KiB, 65536 bytes, the total must lie between 52428 and 72089.
    const DemoGame sized({size, 2, 1});
    std::uint64_t total = 0;
    for (const std::string& part : DemoGame::Parts())
      for (const std::string& file : sized.Files(part, 1)) total += sized.Bytes(file, 1).size();
    EXPECT_GT(total, size * 8 / 10) << size;
    EXPECT_LT(total, size * 11 / 10) << size;
  }

  EXPECT_EQ(DemoGame::VersionText(2), "2.0");
  // Only a whole number from 1 up followed by ".0" is accepted. Anything else in the table, such
  // as "1.01", a leading blank or a bare "2", gives 0, the value that stands for no known version.
  for (const auto& [text, number] : std::vector<std::pair<std::string, int>>{
           {"1.0", 1}, {"12.0", 12}, {"unknown", 0}, {"", 0}, {"1.01", 0}, {"0.0", 0}, {" 1.0", 0}, {"2", 0}})
    EXPECT_EQ(DemoGame::VersionNumber(text), number) << text;
}

// Checks the list against the folder, then unpacks one patch with 7z to see that its content
// follows the rules for diffs, whole files and removals.
TEST_F(UpdateServiceTest, TheDataHoldsPatchesAndWholeVersionsInVolumesWithTorrents) {
  std::set<std::string> names;
  for (const ServedArchive& archive : data_->Archives()) {
    names.insert(archive.name);
    ASSERT_FALSE(archive.volumes.empty()) << archive.name;
    for (std::size_t i = 0; i < archive.volumes.size(); ++i) {
      char suffix[48];
      // Volumes count from 1 with three digits, so the expected name follows from the position and
      // the loop also checks their order.
      std::snprintf(suffix, sizeof(suffix), ".zmpkg.%03zu", i + 1);
      EXPECT_EQ(archive.volumes[i], archive.name + suffix);
      EXPECT_TRUE(fs::is_regular_file(data_->VolumePath(archive.volumes[i])));
      EXPECT_TRUE(fs::is_regular_file(data_->TorrentPath(archive.volumes[i])));
    }
  }
  // Two parts with two patches and three whole versions each make ten archives.
  EXPECT_EQ(names, (std::set<std::string>{"client_1_2", "client_2_3", "client_full_1", "client_full_2",
                                          "client_full_3", "content_1_2", "content_2_3", "content_full_1",
                                          "content_full_2", "content_full_3"}));
  // Whole versions are split at the volume size.
  EXPECT_GT(data_->FindFullInstall("content", 3)->volumes.size(), 1u);
  EXPECT_EQ(data_->FindPatch("client", 1)->to, 2);
  // Version 3 is the last one, so no patch starts from it.
  EXPECT_EQ(data_->FindPatch("client", 3), nullptr);

  // What a patch holds: diffs named after their target and its checksum,
  // new files whole, and the service file naming what is gone.
  const ServedArchive& patch = *data_->FindPatch("client", 1);
  std::vector<std::string> volumes;
  for (const std::string& volume : patch.volumes) volumes.push_back(data_->VolumePath(volume).string());
  TempFolder out;
  // 7z is given the first volume only and finds the others beside it by their numbers.
  ASSERT_EQ(RunQuietly({"7z", "x", "-y", "-o" + (out.path() / "x").string(), volumes.front()}, out.path()), 0);
  // The tree maps each path to "f " and the content for a file, hence the prefix in the
  // comparisons below.
  const auto tree = ReadTree(out.path() / "x");
  const DemoGame& game = data_->Game();
  const std::string engine = game.Bytes("bin/engine.dll", 2);
  char checksum[16];
  std::snprintf(checksum, sizeof(checksum), "%08X", UpdateServiceData::Adler32(engine));
  // A changed file must be there as a diff only; the plain name beside it would mean it was packed
  // twice.
  EXPECT_TRUE(tree.count("bin/engine.dll." + std::string(checksum) + ".xdiff"));
  EXPECT_EQ(tree.count("bin/engine.dll"), 0u);
  EXPECT_EQ(tree.at("bin/netcode.dll"), "f " + game.Bytes("bin/netcode.dll", 2));
  // This file exists in version 1 too, but its name has no dot, so it is packed whole and not as a
  // diff.
  EXPECT_EQ(tree.at("sorvo"), "f " + game.Bytes("sorvo", 2));
  EXPECT_EQ(tree.count("bin/physics.dll"), 0u);  // unchanged: not in the patch
  EXPECT_EQ(tree.count("data/help/readme.txt"), 0u);
  EXPECT_NE(tree.at("_service/service.xml").find("<file>bin\\legacy.dll</file>"), std::string::npos);
  // A fixed value checks the function on its own: the letters of the word add up to 919, and with
  // the starting 1 that is 920, or 0x398, the lower half of the result.
  EXPECT_EQ(UpdateServiceData::Adler32("Wikipedia"), 0x11E60398u);
}

// Shows both sides of the stamp: equal options leave the folder untouched, and separate builds
// with equal options give equal bytes.
TEST_F(UpdateServiceTest, ABuildWithTheSameOptionsIsTakenAsItIs) {
  // A new build empties the files folder, so this stray file survives only if the folder was taken
  // as it was.
  const fs::path extra = data_->Folder() / "files" / "extra";
  WriteFileBytes(extra, "kept");
  const UpdateServiceData again(data_->Folder(), SmallOptions());
  EXPECT_TRUE(fs::exists(extra));
  EXPECT_EQ(again.Archives().size(), data_->Archives().size());
  EXPECT_EQ(again.FindPatch("content", 2)->volumes, data_->FindPatch("content", 2)->volumes);

  // Other options build anew, in the same way every time.
  TempFolder folder;
  UpdateServiceOptions plain = SmallOptions();
  plain.paddedVolumeNumbers = false;
  plain.fullInstalls = false;
  const UpdateServiceData first(folder.path() / "one", plain);
  const UpdateServiceData second(folder.path() / "two", plain);
  // Without whole versions only the two patches of each of the two parts remain.
  ASSERT_EQ(first.Archives().size(), 4u);
  // Byte equality depends on the fixed modification times, as the two builds run at different
  // moments. EXPECT_TRUE with == keeps binary content out of the failure message.
  for (const ServedArchive& archive : first.Archives()) {
    EXPECT_EQ(archive.volumes.front(), archive.name + ".zmpkg.1");
    for (const std::string& volume : archive.volumes)
      EXPECT_TRUE(ReadFileBytes(first.VolumePath(volume)) == ReadFileBytes(second.VolumePath(volume))) << volume;
  }
  // The folder belongs to the whole suite, so the stray file must not stay behind.
  fs::remove(extra);
}

// Each case sends one query and follows the answer down to the single volume. Client comes before
// content, and a known version moves one step at a time, even when it is two behind.
TEST_F(UpdateServiceTest, AnswersTakeTheFirstOutdatedPartOneVersionOn) {
  struct Case {
    // The version the service offers, which may be lower than the newest one in the data.
    int latest;
    std::string client;
    std::string content;
    std::string target;
    // Empty when nothing is to be updated; the versions are then empty too.
    std::string archive;
    std::string from;
    std::string to;
    std::vector<bool> latestFlags;  // launcher, client, content
  };
  // A client at 1.0 with 3 on offer gets client_1_2, not a jump to 3.0. An unknown version gets
  // the whole files of the offered version, and the answer repeats "unknown" as the version it
  // starts from.
  const std::vector<Case> cases = {
      {3, "1.0", "1.0", "client", "client_1_2", "1.0", "2.0", {true, false, false}},
      {3, "3.0", "1.0", "content", "content_1_2", "1.0", "2.0", {true, true, false}},
      {3, "3.0", "2.0", "content", "content_2_3", "2.0", "3.0", {true, true, false}},
      {3, "unknown", "3.0", "client", "client_full_3", "unknown", "3.0", {true, false, true}},
      {2, "unknown", "2.0", "client", "client_full_2", "unknown", "2.0", {true, false, true}},
      {3, "3.0", "3.0", "client", "", "", "", {true, true, true}},
      {2, "2.0", "2.0", "client", "", "", "", {true, true, true}},
      // A version beyond the offered one counts as latest.
      {2, "3.0", "1.0", "content", "content_1_2", "1.0", "2.0", {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client + " " + c.content + " latest " + std::to_string(c.latest));
    // The service lives through all the cases of this test, so each one sets its own offer.
    service_.SetLatest(c.latest);
    const std::optional<PatchInfo> info = Parse(service_.AnswerUpdate(Query(c.client, c.content)));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->target, String(c.target.c_str()));
    EXPECT_EQ(info->version_from, String(c.from.c_str()));
    EXPECT_EQ(info->version_to, String(c.to.c_str()));
    EXPECT_EQ((std::vector<bool>{info->IsPartLatest(L"launcher"), info->IsPartLatest(L"client"),
                                 info->IsPartLatest(L"content")}),
              c.latestFlags);
    EXPECT_FALSE(info->IsPreload());
    // The all-latest answer still names a target but carries no archive, so the checks on volumes
    // do not apply.
    if (c.archive.empty()) {
      EXPECT_TRUE(info->GetArchives().empty());
      EXPECT_TRUE(info->AreAllPartsLatest());
      continue;
    }
    ASSERT_EQ(info->GetArchives().size(), 1u);
    const PatchInfo::ArchivePtr& archive = info->GetArchives().front();
    EXPECT_EQ(archive->GetName(), String(c.archive.c_str()));
    EXPECT_EQ(archive->GetBaseName(), String((c.archive + ".zmpkg").c_str()));
    // The expected archive is looked up in the data: "unknown" leads to the whole files at the
    // offered version, while "1.0" becomes 1 and leads to the patch from 1.
    const ServedArchive* served = c.from == "unknown" ? data_->FindFullInstall(c.target, c.latest)
                                                      : data_->FindPatch(c.target, DemoGame::VersionNumber(c.from));
    ASSERT_NE(served, nullptr);
    ASSERT_EQ(archive->GetVolumes().size(), served->volumes.size());
    // The answer must list volumes in the same order as the data, each with the true size of its
    // file.
    for (std::size_t i = 0; i < served->volumes.size(); ++i) {
      const PatchInfo::VolumePtr& volume = archive->GetVolumes()[i];
      const std::string name = served->volumes[i];
      EXPECT_EQ(volume->fileName, String(name.c_str()));
      EXPECT_EQ(volume->size, fs::file_size(data_->VolumePath(name)));
      EXPECT_EQ(volume->GetHttpUrl(0), String(service_.Url("/files/" + name).c_str()));
      EXPECT_EQ(volume->GetTorrentUrl(0), String(service_.Url("/torrents/" + name + ".torrent").c_str()));
      // A volume's own download address is a web seed as well, beside the one under /seeds/.
      EXPECT_EQ(volume->webSeeds, (std::set<String>{String(service_.Url("/files/" + name).c_str()),
                                                    String(service_.Url("/seeds/" + name).c_str())}));
      // With a torrent on offer, a freshly parsed volume starts by fetching it.
      EXPECT_EQ(volume->state, PatchInfo::ArchiveVolumeFile::VFS_GET_TORRENT);
    }
    EXPECT_EQ(info->dynamic_content, String(service_.Url("/dynamic_content").c_str()));
  }
}

// The settings build up on one service, so each step keeps what the earlier ones set unless it is
// changed back.
TEST_F(UpdateServiceTest, SettingsShapeTheAnswers) {
  service_.SetLatest(2);
  service_.SetPreload(true);
  service_.SetDynamicContentUrl("");
  // Both parts already stand at the offered version 2, yet the data has a version 3. Preload
  // therefore brings client_2_3, one step past the offer, and the answer has "preload" in place of
  // the starting version.
  std::optional<PatchInfo> info = Parse(service_.AnswerUpdate(Query("2.0", "2.0")));
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->IsPreload());
  EXPECT_EQ(info->version_from, L"preload");
  ASSERT_EQ(info->GetArchives().size(), 1u);
  EXPECT_EQ(info->GetArchives().front()->GetName(), L"client_2_3");
  EXPECT_TRUE(info->dynamic_content.empty());

  // Without torrents every volume goes over HTTP; threads multiply the seeds.
  service_.SetTorrents(false);
  info = Parse(service_.AnswerUpdate(Query("1.0", "2.0")));
  ASSERT_TRUE(info.has_value());
  for (const PatchInfo::VolumePtr& volume : info->GetArchives().front()->GetVolumes()) {
    // The parser picks the state from the answer: with no torrent address it goes straight to
    // HTTP.
    EXPECT_EQ(volume->state, PatchInfo::ArchiveVolumeFile::VFS_HTTP);
    EXPECT_TRUE(volume->torrentUrls.empty());
  }
  service_.SetTorrents(true);
  service_.SetWebSeedThreads(3);
  info = Parse(service_.AnswerUpdate(Query("1.0", "2.0")));
  ASSERT_TRUE(info.has_value());
  // Three threads give four seeds, against the two of the default setting seen in the cases above.
  EXPECT_EQ(info->GetArchives().front()->GetVolumes().front()->webSeeds.size(), 4u);

  // Names from the query are written as XML text.
  const ServiceReply odd = service_.AnswerUpdate("protocol_ver=4&target=a%26b%3C,client&a%26b%3C_ver=1&client_ver=1.0");
  // The query's %26 and %3C decode to an ampersand and a less-than sign, which must be escaped
  // again in the reply. A part the data does not know is reported as latest.
  EXPECT_NE(odd.body.find("<part name=\"a&amp;b&lt;\" latest=\"1\"/>"), std::string::npos) << odd.body;
  // A query without the protocol version or without targets is refused as a bad request.
  EXPECT_EQ(service_.AnswerUpdate("target=client&client_ver=1.0").status, 400);
  EXPECT_EQ(service_.AnswerUpdate("protocol_ver=4").status, 400);
}

// Works over real connections. The order of the requests matters, because the damage counter and
// the request log at the end depend on it.
TEST_F(UpdateServiceTest, ServesVolumesInRangesTorrentsAndDamage) {
  const std::string volume = data_->FindPatch("content", 1)->volumes.front();
  const std::string bytes = ReadFileBytes(data_->VolumePath(volume));
  // The ranges below reach past byte 100, so a very small volume would make them meaningless.
  ASSERT_GT(bytes.size(), 1000u);
  const std::uint16_t port = service_.Port();

  for (const std::string path : {"/files/", "/seeds/"}) {
    // The query string plays no part in finding the file.
    Got got = Get(port, path + volume + "?_idx=2");
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == bytes);
    // Both ends of a range are included, so 10-19 is ten bytes, and the header also gives the size
    // of the whole file.
    got = Get(port, path + volume, "bytes=10-19");
    EXPECT_EQ(got.status, 206);
    EXPECT_EQ(got.body, bytes.substr(10, 10));
    EXPECT_EQ(got.contentRange, "bytes 10-19/" + std::to_string(bytes.size()));
  }
  // An open end runs to the last byte, and "-5" means the last five. A start equal to the size is
  // one past the end and gives 416.
  EXPECT_TRUE(Get(port, "/files/" + volume, "bytes=100-").body == bytes.substr(100));
  EXPECT_EQ(Get(port, "/files/" + volume, "bytes=-5").body, bytes.substr(bytes.size() - 5));
  EXPECT_EQ(Get(port, "/files/" + volume, "bytes=" + std::to_string(bytes.size()) + "-").status, 416);
  EXPECT_TRUE(Get(port, "/torrents/" + volume + ".torrent").body == ReadFileBytes(data_->TorrentPath(volume)));
  // In turn: a path that climbs out of the folder, an empty name, an unknown name, a torrent path
  // without its suffix, and a path the service does not have.
  const std::vector<std::string> refused = {"/files/../service.stamp", "/files/", "/files/nothing",
                                           "/torrents/" + volume, "/elsewhere"};
  for (const std::string& target : refused)
    EXPECT_EQ(Get(port, target).status, 404) << target;
  // A fresh service offers version 3, as no SetLatest has been called here.
  EXPECT_NE(Get(port, "/dynamic_content").body.find("version 3.0"), std::string::npos);

  // Damage: only replies that carry the middle byte count, and only it changes.
  service_.DamageDownloads(volume, 1);
  // The count is 1, and this reply ends before the middle byte, so it must neither be altered nor
  // use up the count. The next full reply does both, even through the other path.
  EXPECT_EQ(Get(port, "/files/" + volume, "bytes=0-9").body, bytes.substr(0, 10));
  const std::string damaged = Get(port, "/seeds/" + volume).body;
  ASSERT_EQ(damaged.size(), bytes.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != damaged[i]) differ.push_back(i);
  EXPECT_EQ(differ, std::vector<std::size_t>{bytes.size() / 2});
  // The count is spent, so the same volume arrives unaltered again.
  EXPECT_TRUE(Get(port, "/files/" + volume).body == bytes);

  // The override answers first; a reply of its own ends its turn.
  service_.SetOverride([](const ServiceRequest& request) -> std::optional<ServiceReply> {
    // Only the update query gets a reply here; returning nothing hands other requests to the
    // service's normal handling, which the file request after it shows.
    if (request.Path() == "/update") return ServiceReply::Text("busy", 503);
    return std::nullopt;
  });
  EXPECT_EQ(Get(port, "/update?" + Query("1.0", "1.0")).status, 503);
  EXPECT_TRUE(Get(port, "/files/" + volume).body == bytes);
  service_.SetOverride(nullptr);
  const Got answer = Get(port, "/update?" + Query("1.0", "1.0"));
  EXPECT_EQ(answer.status, 200);
  // What goes over the wire must equal what the direct call gives, so the tests that call
  // AnswerUpdate cover the served answer too.
  EXPECT_EQ(answer.body, service_.AnswerUpdate(Query("1.0", "1.0")).body);

  const std::vector<ServiceRequest> requests = service_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Path(), "/update");
  EXPECT_EQ(requests.back().Query("client_ver"), "1.0");
  // The log keeps the order of arrival: the second request was the first one with a range.
  EXPECT_EQ(requests[1].range, "bytes=10-19");
  // The overridden 503 and the normal 200 are both counted; the direct call to AnswerUpdate is not
  // a request and leaves no entry.
  EXPECT_EQ(service_.CountRequests("/update"), 2u);
}

// Reads raw sockets, because an HTTP parser would report an error on a partial reply instead of
// showing how many bytes came.
TEST_F(UpdateServiceTest, AStalledOrCutReplyEndsAsTheTestSays) {
  service_.SetOverride([](const ServiceRequest& request) -> std::optional<ServiceReply> {
    // The body alone is far longer than 50 bytes, so a cut or stall at 50 falls well before the
    // end of the reply.
    ServiceReply reply = ServiceReply::Text(std::string(1000, 'x'));
    if (request.Path() == "/cut") reply.cutAfter = 50;
    if (request.Path() == "/stall") reply.stallAfter = 50;
    return reply;
  });
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), service_.Port()});
  boost::asio::write(socket, boost::asio::buffer(std::string("GET /cut HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::string received;
  boost::system::error_code ec;
  char piece[4096];
  while (!ec) received.append(piece, socket.read_some(boost::asio::buffer(piece), ec));
  // The raw read includes the status line and headers, so the 50 bytes are counted from the start
  // of the whole reply, not of the body.
  EXPECT_EQ(received.size(), 50u);
  // End of file means the service closed the connection in an orderly way; a reset would give
  // another error.
  EXPECT_EQ(ec, boost::asio::error::eof);

  // A stalled reply keeps its connection open and silent: the client sees
  // its first bytes and nothing more within a short wait.
  boost::asio::ip::tcp::socket stalled(io);
  stalled.connect({boost::asio::ip::make_address("127.0.0.1"), service_.Port()});
  boost::asio::write(stalled, boost::asio::buffer(std::string("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n")));
  // The first bytes may arrive in several pieces. A single byte too many makes the sum pass 50 and
  // fails the check after the loop.
  std::size_t got = 0;
  while (got < 50) got += stalled.read_some(boost::asio::buffer(piece));
  EXPECT_EQ(got, 50u);
  // A blocking read would hang on the silent connection. In this mode would_block means it is open
  // with nothing to read, whereas a closed one would give end of file.
  stalled.non_blocking(true);
  stalled.read_some(boost::asio::buffer(piece), ec);
  EXPECT_EQ(ec, boost::asio::error::would_block);
}

TEST_F(UpdateServiceTest, AnIntegrityRepositoryHoldsEveryVersionAndTheAnswersNameIt) {
  // Without one, nothing names or serves it.
  EXPECT_TRUE(Parse(service_.AnswerUpdate(Query("3.0", "3.0")))->reference_repository.empty());
  // This name would be valid with a repository, as the loop further down shows, so the 404 comes
  // from there being none.
  EXPECT_EQ(Get(service_.Port(), UpdateService::RepositoryTarget("sorvo_1.0_client.filelist.txt")).status, 404);

  // The shared data has no repository, so this test builds its own. The folder is declared first
  // and thus removed last, after the service and the data that use it.
  TempFolder folder;
  UpdateServiceOptions options = SmallOptions();
  options.fullInstalls = false;
  options.integrityRepository = true;
  const UpdateServiceData data(folder.path() / "service", options);
  UpdateService service(data);
  const std::uint16_t port = service.Port();
  // One query has nothing to update and the other gets a patch; both answers must name the
  // repository.
  for (const std::string& query : {Query("3.0", "3.0"), Query("1.0", "2.0")}) {
    const std::optional<PatchInfo> info = Parse(service.AnswerUpdate(query));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->reference_repository, String(service.Url("/repo/").c_str()));
  }

  const DemoGame& game = data.Game();
  // Goes through each part at each version and compares the served list with the game itself, not
  // with files in the data folder.
  for (const std::string& part : DemoGame::Parts()) {
    for (int version = 1; version <= game.Options().versions; ++version) {
      SCOPED_TRACE(part + " " + std::to_string(version));
      const std::string prefix = IntegrityRepository::Prefix(part, version);
      const Got list = Get(port, UpdateService::RepositoryTarget(prefix + ".filelist.txt"));
      ASSERT_EQ(list.status, 200);
      // The list as the client reads it: every file of the version, once.
      std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> listed;
      ForEachIntegrityListLine(list.body.data(), list.body.size(), [&](const IntegrityListLine& line) {
        EXPECT_FALSE(line.missing) << line.path;
        // emplace reports false for a path already seen, so a file listed twice fails here.
        EXPECT_TRUE(listed.emplace(line.path, std::make_pair(line.size, line.checksum)).second) << line.path;
      });
      // Path to size and Adler-32, the same shape as the parsed list, so one comparison finds
      // missing, extra and wrong entries.
      std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> expected;
      for (const std::string& file : game.Files(part, version)) {
        const std::string bytes = game.Bytes(file, version);
        expected[file] = {static_cast<std::uint32_t>(bytes.size()), UpdateServiceData::Adler32(bytes)};
      }
      EXPECT_EQ(listed, expected);
    }
  }

  // A file, a range of it and its torrent; a language-dependent part's
  // prefix is served the same files.
  const std::string engine = game.Bytes("bin/engine.dll", 2);
  // The language suffix changes only the address; both prefixes lead to the same content.
  for (const std::string prefix : {"sorvo_2.0_client", "sorvo_2.0_client_en"}) {
    const std::string target = UpdateService::RepositoryTarget(prefix + "/bin/engine.dll");
    EXPECT_TRUE(Get(port, target).body == engine) << prefix;
    EXPECT_EQ(Get(port, target, "bytes=5-14").body, engine.substr(5, 10));
    // The torrent of the file, with the file as its web seed.
    const Got torrent = Get(port, target + ".torrent");
    ASSERT_EQ(torrent.status, 200);
    // Written in bencoding: the eight-letter key "url-list", an "l" that opens a list, then the
    // address preceded by its length.
    EXPECT_NE(torrent.body.find("8:url-listl" + std::to_string(service.Url(target).size()) + ":" + service.Url(target)),
              std::string::npos);
    const fs::path served = folder.path() / "engine.torrent";
    WriteFileBytes(served, torrent.body);
    const std::optional<ptp::InfoHash> hash = ptp::ReadTorrentFileInfoHash(String(served.c_str()));
    ASSERT_TRUE(hash.has_value());
    const fs::path built = folder.path() / "service" / "integrity" / "sorvo_2.0_client" / "bin" / "engine.dll.torrent";
    // Web seeds lie outside the part of a torrent that the info hash covers, so adding the address
    // must leave the hash equal to that of the torrent on disk.
    EXPECT_EQ(hash, ptp::ReadTorrentFileInfoHash(String(built.c_str())));
  }
  EXPECT_EQ(Get(port, UpdateService::RepositoryTarget("sorvo_2.0_content/content/world.pak")).body,
            game.Bytes("content/world.pak", 2));

  // Covers climbing out with "..", an empty path component, a bare prefix with and without a
  // slash, a version and a part that do not exist, a malformed language, a file not yet in version
  // 1, and a folder.
  const std::vector<std::string> refused = {
      "sorvo_2.0_client/../sorvo_3.0_client/sorvo", "sorvo_2.0_client//sorvo", "sorvo_2.0_client/",
      "sorvo_2.0_client", "sorvo_9.0_client.filelist.txt", "sorvo_2.0_launcher.filelist.txt",
      "sorvo_2.0_client_e-n/sorvo", "sorvo_1.0_client/bin/netcode.dll", "sorvo_2.0_client/bin"};
  for (const std::string& relative : refused)
    EXPECT_EQ(Get(port, UpdateService::RepositoryTarget(relative)).status, 404) << relative;
}

// Runs the demo program as a separate process and checks it from outside: its printed address, the
// game folder it writes, its answers, and its exit.
TEST(DemoUpdateServiceTest, LaysOutVersionOneAndServesTheUpdate) {
  TempFolder folder;
  ChildProcess demo({DEMO_UPDATE_SERVICE, "--folder", (folder.path() / "data").string(), "--size", "64k",
                     "--volume-size", "16k", "--latest", "2", "--game", (folder.path() / "game").string(),
                     "--integrity"});
  std::string url;
  // Other lines may come before the address. An empty result ends the loop, so a program that
  // prints nothing more fails the assertion below instead of looping on.
  for (std::string line; url.empty() && !(line = demo.ReadLine(120000)).empty();) {
    const std::string prefix = "update service: ";
    if (line.compare(0, prefix.size(), prefix) == 0) url = line.substr(prefix.size());
  }
  ASSERT_FALSE(url.empty());
  const std::string portText = url.substr(url.rfind(':') + 1);
  const auto port = static_cast<std::uint16_t>(std::stoi(portText.substr(0, portText.find('/'))));
  // Putting the address together again from the parsed port shows that nothing else is in it.
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/update");

  // The size repeats the --size argument. The versions and the seed are not passed to the program,
  // so these must match its own defaults or the bytes will differ.
  const DemoGame game({64 * 1024, 3, 1});
  std::map<std::string, std::string> expected;
  for (const std::string& part : DemoGame::Parts())
    for (const std::string& file : game.Files(part, 1)) expected[file] = "f " + game.Bytes(file, 1);
  std::map<std::string, std::string> written;
  // Folders appear in the tree as "d" and are left out, because the game lists files only.
  for (const auto& [name, entry] : ReadTree(folder.path() / "game"))
    if (entry != "d") written[name] = entry;
  // Equal maps mean that no file is missing, extra or different, so the folder holds exactly
  // version 1.
  EXPECT_TRUE(written == expected);

  // With version 2 on offer the client is one behind and the content is current, so the answer
  // patches the client and marks the content as latest.
  const Got answer = Get(port, "/update?" + Query("1.0", "2.0"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("<version_from>1.0</version_from><version_to>2.0</version_to>"), std::string::npos);
  EXPECT_NE(answer.body.find("<name>client_1_2.zmpkg.001</name>"), std::string::npos);
  EXPECT_NE(answer.body.find("<part name=\"content\" latest=\"1\"/>"), std::string::npos);
  // Cutting at the last slash removes "/update" and leaves the service's base address.
  const std::string repository = url.substr(0, url.rfind('/')) + "/repo/";
  EXPECT_NE(answer.body.find("<reference_repository>" + repository + "</reference_repository>"), std::string::npos);
  EXPECT_EQ(Get(port, "/repo/sorvo_2.0_client.filelist.txt").status, 200);

  // The signal has to lead to a normal exit with status 0. If it simply killed the process,
  // WIFEXITED would be false and the check below would fail.
  ASSERT_EQ(::kill(demo.pid(), SIGTERM), 0);
  const int status = demo.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zm::testing
