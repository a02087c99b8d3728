/*
 * Turns the general statistics into XML text by filling a Boost property tree and writing it out
 * in one go. Elements appear in the text in the order of the add calls, so moving a line here
 * changes the document. Numbers, flags and rates become text in small helpers before they enter
 * the tree, which keeps their form independent of the tree's own conversions. The consistency
 * check stands apart: building a document does not call it, so a caller has to ask first.
 */
#include "Stats/StatsDocument.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <locale>
#include <sstream>

namespace stats {
namespace {

namespace pt = boost::property_tree;

std::string Flag(bool value) { return value ? "true" : "false"; }

// Meant for whole numbers: std::to_string would give a double six fixed decimals, which is why
// rates go through Rate.
template <typename Number>
std::string Decimal(Number value) {
  return std::to_string(value);
}

// The classic locale keeps the decimal separator a point and adds no digit grouping, whatever the
// global locale is. Precision 16 counts significant digits, so 0.1 reads "0.1" and not a long
// binary remainder.
std::string Rate(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(16);
  text << value;
  return text.str();
}

// Boost's XML writer turns children of the special "<xmlattr>" node into attributes of the node
// above it. The dot separates path steps, so a name containing a dot would create a nested node
// instead.
void Attribute(pt::ptree& node, const char* name, const std::string& value) {
  node.add(std::string("<xmlattr>.") + name, value);
}

void AddGeneralStats(pt::ptree& parent, const GeneralStats& s, const std::string& activeTarget) {
  pt::ptree& general = parent.add_child("general_stats", pt::ptree());
  general.add("id", s.id);
  general.add("version_from", s.versionFrom);
  general.add("version_to", s.versionTo);
  general.add("language", s.language);
  general.add("date_utc", s.dateUtc);
  general.add("interrupted", Flag(s.interrupted));
  general.add("download_speed_limited", Flag(s.downloadSpeedLimited));

  pt::ptree& targets = general.add_child("targets", pt::ptree());
  Attribute(targets, "active", activeTarget);
  // The part name is stored as a value, not as a key, so dots in it do not split a path.
  for (const std::string& name : s.targets) Attribute(targets.add_child("target", pt::ptree()), "id", name);

  general.add("update_time", Decimal(s.updateTime));
  general.add("unpack_time", Decimal(s.unpackTime));
  general.add("bdiffs_time", Decimal(s.bdiffsTime));
  general.add("download_interrupted", Flag(s.downloadInterrupted));
  general.add("unpack_interrupted", Flag(s.unpackInterrupted));
  general.add("bdiffs_interrupted", Flag(s.bdiffsInterrupted));
  general.add("download_time", Decimal(s.downloadTime));
  general.add("download_size", Decimal(s.downloadSize));
  general.add("download_average_speed", Decimal(s.downloadAverageSpeed));

  // The names are matched to perPeerType by position alone, so their order must follow its index.
  // Raising PEER_TYPE_COUNT without adding a name leaves a null pointer at the end of the table.
  static const char* const kPeerTypes[PEER_TYPE_COUNT] = {"static_seeds", "web_seeds", "launcher", "other", "http"};
  pt::ptree& types = general.add_child("download_size_per_peer_type", pt::ptree());
  for (std::size_t i = 0; i < PEER_TYPE_COUNT; ++i) {
    pt::ptree& type = types.add_child(kPeerTypes[i], pt::ptree());
    Attribute(type, "download_size", Decimal(s.perPeerType[i].downloadSize));
    Attribute(type, "peers_count", Decimal(s.perPeerType[i].peersCount));
  }

  // Matched by position to perPeerProvider, under the same rule as the peer types.
  static const char* const kProviders[PEER_PROVIDER_COUNT] = {"dht", "tracker", "lsd", "peer_exchange",
                                                              "no_provider"};
  pt::ptree& providers = general.add_child("download_size_per_peer_provider", pt::ptree());
  for (std::size_t i = 0; i < PEER_PROVIDER_COUNT; ++i) {
    pt::ptree& provider = providers.add_child(kProviders[i], pt::ptree());
    Attribute(provider, "download_size", Decimal(s.perPeerProvider[i].downloadSize));
    Attribute(provider, "peers_count", Decimal(s.perPeerProvider[i].peersCount));
    Attribute(provider, "rate", Rate(s.perPeerProvider[i].rate));
  }

  pt::ptree& files = general.add_child("bdiff_per_file_time", pt::ptree());
  for (const FileDiffTime& entry : s.bdiffPerFileTime) {
    pt::ptree& file = files.add_child("file", pt::ptree());
    Attribute(file, "name", entry.name);
    Attribute(file, "time", Decimal(entry.time));
  }

  general.add("upload_size", Decimal(s.uploadSize));
  general.add("files_count_ic", Decimal(s.filesCountIc));
  general.add("files_size_ic", Decimal(s.filesSizeIc));

  // Without patches this element is left out altogether, whereas AddPatches still writes an empty
  // "patches" element.
  if (!s.patches.empty()) {
    pt::ptree& names = general.add_child("patch_names", pt::ptree());
    for (const auto& entry : s.patches) names.add("patch_name", entry.first);
  }
}

void AddPatches(pt::ptree& parent, const GeneralStats& s) {
  pt::ptree& patches = parent.add_child("patches", pt::ptree());
  for (const auto& [name, entry] : s.patches) {
    pt::ptree& patch = patches.add_child("patch", pt::ptree());
    patch.add("patch_name", name);
    patch.add("id", entry.id);
    patch.add("date_utc", entry.dateUtc);
    patch.add("protocol", entry.protocol);
    patch.add("patch_size", Decimal(entry.patchSize));
    patch.add("download_time", Decimal(entry.downloadTime));
    patch.add("unpack_time", Decimal(entry.unpackTime));
    patch.add("fully_downloaded", Flag(entry.fullyDownloaded));
    patch.add("parallel_downloaded", Flag(entry.parallelDownloaded));
    patch.add("server_ip", entry.serverIp);
  }
}

}  // namespace

bool IsStatsInfoConsistent(const GeneralStats& stats) {
  // With a download time of 10 the bound is 11: a patch of 11 seconds passes, one of 12 makes the
  // figures inconsistent. No patches at all counts as consistent.
  const std::uint32_t bound = stats.downloadTime + 1u;
  for (const auto& entry : stats.patches) {
    if (entry.second.downloadTime > bound) return false;
  }
  return true;
}

std::string BuildStatsInfoDocument(const GeneralStats& stats, const std::string& activeTarget) {
  pt::ptree root;
  pt::ptree& protocol = root.add_child("protocol", pt::ptree());
  Attribute(protocol, "name", "stats_info");
  Attribute(protocol, "version", "1.2");
  AddGeneralStats(protocol, stats, activeTarget);
  AddPatches(protocol, stats);

  std::ostringstream text;
  // An indent count of 0 makes the writer put no line breaks or indentation between elements.
  // "utf-8" only goes into the declaration and converts nothing, so the strings must already be
  // UTF-8.
  pt::write_xml(text, root, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  return text.str();
}

}  // namespace stats
