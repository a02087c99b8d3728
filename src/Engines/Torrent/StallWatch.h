#pragma once
// Tells when a torrent that could receive data has received none for too
// long, so that a transfer nobody feeds ends instead of hanging the update.

#include <cstdint>

namespace zm::ptp {

class StallWatch {
 public:
  // now: whole seconds of the tick clock. received: a byte count that grows
  // while data arrives. active: the torrent is downloading (not queued,
  // paused, checking or complete); time spent otherwise does not count.
  // True exactly once: when timeout seconds (0: never) passed without growth.
  bool Update(std::uint64_t now, std::int64_t received, bool active, std::uint32_t timeout);

 private:
  bool seen_ = false;
  bool reported_ = false;
  std::int64_t received_ = 0;
  std::uint64_t since_ = 0;
};

}  // namespace zm::ptp
