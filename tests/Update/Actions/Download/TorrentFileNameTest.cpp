// A volume's torrent may call its single file something else: the volume
// still arrives under its own name, so the update goes on with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Update/Activities/UpdateActivityFixture.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::ServiceReply;
using testing::ServiceRequest;

using TorrentFileNameTest = testing::UpdateActivityTest;

TEST_F(TorrentFileNameTest, AVolumeWhoseTorrentNamesItsFileOtherwiseArrivesUnderItsOwnName) {
  SetTransport(utils::TRANSPORT_COMBINED);
  StartAt(1);
  service_->SetLatest(2);

  // Every volume's torrent names its file "other_name" with the volume's
  // ending: ".zmpkg.001" and so on.
  testing::TempFolder renamed;
  std::map<std::string, fs::path> torrents;
  for (const testing::ServedArchive& archive : data_->Archives()) {
    for (const std::string& volume : archive.volumes) {
      testing::TorrentFileOptions options;
      options.pieceSize = testing::PieceSizeFor(fs::file_size(data_->VolumePath(volume)));
      options.name = "other_name" + volume.substr(volume.find(".zmpkg"));
      const fs::path torrent = renamed.path() / (volume + ".torrent");
      testing::MakeTorrentFile(data_->VolumePath(volume).string(), torrent.string(), options);
      torrents["/torrents/" + volume + ".torrent"] = torrent;
    }
  }
  service_->SetOverride([&torrents](const ServiceRequest& request) -> std::optional<ServiceReply> {
    const auto found = torrents.find(request.Path());
    if (found == torrents.end()) return std::nullopt;
    ServiceReply reply;
    reply.contentType = "application/x-bittorrent";
    reply.file = found->second;
    return reply;
  });

  ASSERT_TRUE(RunOnce());
  service_->SetOverride(nullptr);
  ExpectGameAt(2);
  // By BitTorrent alone (the HTTP sources serve as web seeds): the HTTP
  // stage asked for no volume.
  EXPECT_FALSE(log_.Has(L"). file: \""));
  for (const char* part : {"client", "content"}) {
    for (const std::string& volume : data_->FindPatch(part, 1)->volumes)
      EXPECT_EQ(log_.Count(L"\ttorrent file complete. file: \"" + String(volume.c_str()) + L"\""), 1) << volume;
  }
  EXPECT_FALSE(log_.Has(L"ERROR:\tpatch extraction"));
  for (const auto& entry : fs::directory_iterator(Updates()))
    EXPECT_EQ(entry.path().filename().string().find("other_name"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace zm
