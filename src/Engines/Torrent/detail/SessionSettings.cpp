/*
 * Translates a network profile and the upload mode into values the torrent library takes: a
 * settings pack, its listen string and a peer class filter. The pack builder calls the listen
 * string builder; the filter stands apart and depends on no option. Nothing here touches a session
 * or keeps state, so the caller has to apply the results.
 */
#include "Engines/Torrent/detail/SessionSettings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/session_handle.hpp>
#include <libtorrent/version.hpp>

namespace zm::ptp::detail {
namespace {

// Public DHT bootstrap nodes, each on its own port.
constexpr const char kDhtBootstrapNodes[] =
    "dht.libtorrent.org:25401,router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881";

// The library's own values, restored when the session leaves forbid-upload
// mode.
constexpr int kDefaultUnchokeSlots = 8;
constexpr int kDefaultAllowedFastSetSize = 5;
constexpr int kDefaultTickIntervalMs = 500;

}  // namespace

lt::settings_pack BuildSessionSettings(const SessionOptions& options) {
  using lt::settings_pack;
  // Applying a pack changes only the settings it holds. Whatever depends on the mode is therefore
  // written in both modes; a value set in one alone would linger after a switch.
  settings_pack pack;
  pack.set_str(settings_pack::peer_fingerprint, lt::generate_fingerprint("ZM", 0, 16, 19, 0));
  // Alerts outside these four categories are not posted, so a new event type needs its category
  // added here.
  pack.set_int(settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(
                                              lt::alert_category::error | lt::alert_category::peer |
                                              lt::alert_category::storage | lt::alert_category::status)));
  pack.set_str(settings_pack::user_agent, std::string("zm::ptp::Torrents/1.1 libtorrent/") + LIBTORRENT_VERSION);
  pack.set_str(settings_pack::listen_interfaces, ListenInterfaces(options.profile, options.listenPort));

  pack.set_int(settings_pack::request_timeout, 10);
  pack.set_int(settings_pack::peer_timeout, 20);
  pack.set_int(settings_pack::urlseed_wait_retry, 60);
  pack.set_int(settings_pack::file_pool_size, 20);
  pack.set_bool(settings_pack::allow_multiple_connections_per_ip, true);
  pack.set_int(settings_pack::max_failcount, 2);
  pack.set_int(settings_pack::inactivity_timeout, 20);
  pack.set_int(settings_pack::send_buffer_watermark, 5 * 1024 * 1024);
  // This choker takes the slot limit set below as a fixed number, which makes 0 there mean no
  // regular slots.
  pack.set_int(settings_pack::choking_algorithm, settings_pack::fixed_slots_choker);
  pack.set_int(settings_pack::active_seeds, 2000);
  pack.set_int(settings_pack::active_limit, 2000);
  pack.set_bool(settings_pack::close_redundant_connections, true);
  pack.set_int(settings_pack::min_announce_interval, 30);
  pack.set_bool(settings_pack::rate_limit_ip_overhead, false);
  // Together with the next setting, announces to every tracker in every tier instead of stopping
  // at the first that answers.
  pack.set_bool(settings_pack::announce_to_all_trackers, true);
  pack.set_bool(settings_pack::announce_to_all_tiers, true);
  pack.set_int(settings_pack::max_rejects, 10);
  pack.set_int(settings_pack::local_service_announce_interval, 30);
  pack.set_bool(settings_pack::enable_outgoing_utp, true);
  pack.set_bool(settings_pack::enable_incoming_utp, true);
  pack.set_int(settings_pack::connections_limit, options.connectionsLimit);
  pack.set_bool(settings_pack::smooth_connects, false);
  pack.set_bool(settings_pack::ban_web_seeds, false);
  // Each web seed URL may stand several times in a torrent, one connection
  // per entry; the library's default would open only three.
  pack.set_int(settings_pack::max_web_seed_connections, 100);
  pack.set_bool(settings_pack::ssrf_mitigation, options.profile.ssrfMitigation);
  // A profile tick of 0 or less gives 500 ms.
  pack.set_int(settings_pack::tick_interval,
               options.profile.tickIntervalMs > 0 ? options.profile.tickIntervalMs : kDefaultTickIntervalMs);

  // No unchoke slot and no allowed-fast piece: a peer never gets a block.
  pack.set_int(settings_pack::unchoke_slots_limit, options.forbidUpload ? 0 : kDefaultUnchokeSlots);
  // Allowed-fast pieces may be requested by a peer that is still choked, so zero slots alone would
  // not withhold them.
  pack.set_int(settings_pack::allowed_fast_set_size, options.forbidUpload ? 0 : kDefaultAllowedFastSetSize);

  // Forbidding uploads overrides a profile that wants discovery.
  const bool discovery = options.profile.discoveryServices && !options.forbidUpload;
  pack.set_bool(settings_pack::enable_dht, discovery);
  pack.set_str(settings_pack::dht_bootstrap_nodes, discovery ? kDhtBootstrapNodes : "");
  pack.set_bool(settings_pack::use_dht_as_fallback, false);
  pack.set_bool(settings_pack::enable_lsd, discovery);
  pack.set_bool(settings_pack::enable_upnp, discovery);
  pack.set_bool(settings_pack::enable_natpmp, discovery);
  return pack;
}

std::string ListenInterfaces(const NetworkProfile& profile, int listenPort) {
  // The test is whether a fixed port is present, not its value, so a present 0 also wins over
  // listenPort.
  const int port = profile.fixedPort ? *profile.fixedPort : listenPort;
  std::string interfaces;
  for (const std::string& address : profile.listenAddresses) {
    if (!interfaces.empty()) interfaces += ',';
    // Addresses are copied unchanged, so an IPv6 one must already carry its brackets.
    interfaces += address + ":" + std::to_string(port);
  }
  return interfaces;
}

lt::ip_filter AllPeersGlobalFilter() {
  lt::ip_filter filter;
  // The filter's value is a bit mask of peer classes, class n being bit n: class 2 would give 4.
  const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session_handle::global_peer_class_id);
  filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
  // IPv4 and IPv6 ranges are kept separately, hence one full-range rule for each.
  filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
  return filter;
}

}  // namespace zm::ptp::detail
