// Reaches into the web connection's request path, a protected member of the
// library; the loopback web seed tests pin this down.

#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/web_connection_base.hpp>

#include "Engines/Torrent/WebSeedUrls.h"
#include "Engines/Torrent/detail/Plugins.h"

namespace zm::ptp {
namespace {

// A derived class may form a pointer to a protected member of its base.
struct WebPathAccess : lt::web_connection_base {
  static std::string& Path(lt::web_connection_base& connection) { return connection.*(&WebPathAccess::m_path); }
};

class FixWebUrlsPlugin : public lt::torrent_plugin {
 public:
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& connection) override {
    if (connection.type() == lt::connection_type::bittorrent) return nullptr;
    const std::shared_ptr<lt::peer_connection> native = connection.native_handle();
    if (native) StripUrlQuery(WebPathAccess::Path(*static_cast<lt::web_connection_base*>(native.get())));
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateFixWebUrlsPlugin(lt::torrent_handle const&, lt::client_data_t) {
  return std::make_shared<FixWebUrlsPlugin>();
}

}  // namespace zm::ptp
