#pragma once
// The download speed limit of the options, handed to a running torrent
// session: the launcher changes the engine's settings only through the
// update layer. A session that starts later reads the configured limit
// itself.

#include <cstdint>

// Bytes per second, 0 = unlimited; a limit beyond the engine's range is
// its largest. Without a running session nothing changes.
void ApplyDownloadSpeedLimit(std::uint32_t bytesPerSecond);
