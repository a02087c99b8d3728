#pragma once
// The test update service on 127.0.0.1: it answers the launcher's
// update-information request for the demo game out of the built data
// (UpdateServiceData) and serves the patch volumes, their .torrent files,
// their web seeds and a dynamic-content page.
//
// Paths:
//   /update?...           the answer for the versions the query names
//   /files/<volume>       the volume's HTTP source (byte ranges honoured)
//   /seeds/<volume>       the same bytes as the volume's web seed
//   /torrents/<volume>.torrent
//   /dynamic_content      a small HTML page
//   /repo/...             the integrity repository, when the data has one
//                         (IntegrityRepository.h); every answer then names
//                         it as its reference repository, and each file's
//                         torrent names the file as its web seed
//
// The answer is for the first part of the query's target list, in its
// order, that is not at the latest version: the patch from its version to
// the next, or, for a version the game does not know ("unknown"), the whole
// files of the latest version. Parts the game does not have count as
// latest; so does the launcher, unless the data has a launcher part and
// the query names its version 1. When every part is latest the answer
// lists nothing.
//
// Tests reach into it through an override that may answer any request in
// place of the service (an error status, a stall, a cut connection) and by
// damaging the next downloads of a volume. Every request is logged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Servers/UpdateServiceData.h"

namespace zm::testing {

struct ServiceRequest {
  std::string method;
  // The path with its query, as sent.
  std::string target;
  // The Range header; empty when none.
  std::string range;

  std::string Path() const;
  // The query value of that name, percent-decoded; empty when absent.
  std::string Query(const std::string& name) const;
};

struct ServiceReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  // When set, the body is this file's bytes (read as they are sent), and
  // "Range: bytes=a-b" is honoured with 206, or 416 beyond the end.
  std::filesystem::path file;
  // Send this many bytes of the whole answer, head included, then stay
  // silent until the service stops.
  std::optional<std::size_t> stallAfter;
  // Send this many bytes, then close the connection.
  std::optional<std::size_t> cutAfter;

  static ServiceReply Text(std::string body, int status = 200);
};

class UpdateService {
 public:
  using Override = std::function<std::optional<ServiceReply>(const ServiceRequest&)>;

  // Port 0 takes a free one. data must outlive the service. Throws when the
  // port cannot be had.
  explicit UpdateService(const UpdateServiceData& data, std::uint16_t port = 0);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  const UpdateServiceData& Data() const { return data_; }
  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" followed by target.
  std::string Url(const std::string& target) const;
  // The address for the configuration's list of update-service URLs.
  std::string UpdateUrl() const { return Url("/update"); }
  // The path of something below the integrity repository: "/repo/" and
  // relative ("sorvo_3.0_client/bin/engine.dll").
  static std::string RepositoryTarget(const std::string& relative = std::string()) { return "/repo/" + relative; }

  // The newest version the service offers; the data's newest by default.
  void SetLatest(int version);
  int Latest() const;
  // The dynamic-content address the answers carry; empty: none. By default
  // the service's own page.
  void SetDynamicContentUrl(std::string url);
  // Whether volumes name their .torrent file (on by default); without one a
  // volume travels over HTTP only.
  void SetTorrents(bool offered);
  // The "threads" of each volume's web seed (1 by default: the seed's URL
  // alone; n > 1: the client adds n indexed URLs).
  void SetWebSeedThreads(int threads);
  // When every part is latest and the data has a newer version: the next
  // patch of the first part of the target list as a preload.
  void SetPreload(bool offered);
  // The next count downloads of the volume (from /files or /seeds) carry
  // one byte changed in the middle of the volume.
  void DamageDownloads(const std::string& volume, int count = 1);
  // Asked first for every request; a reply replaces the service's own.
  void SetOverride(Override override);

  // The service's own reply to an update request with that query.
  ServiceReply AnswerUpdate(const std::string& query) const;

  std::vector<ServiceRequest> Requests() const;
  // Requests whose path begins with prefix.
  std::size_t CountRequests(const std::string& prefix) const;

 private:
  struct Impl;
  const UpdateServiceData& data_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zm::testing
