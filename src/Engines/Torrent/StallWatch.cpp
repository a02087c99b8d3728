#include "Engines/Torrent/StallWatch.h"

namespace zm::ptp {

bool StallWatch::Update(std::uint64_t now, std::int64_t received, bool active, std::uint32_t timeout) {
  // A clock that went back (the tick count wrapped) restarts the wait.
  if (!seen_ || !active || received > received_ || now < since_) since_ = now;
  if (!seen_ || received > received_) received_ = received;
  seen_ = true;
  if (reported_ || !active || timeout == 0 || now - since_ < timeout) return false;
  reported_ = true;
  return true;
}

}  // namespace zm::ptp
