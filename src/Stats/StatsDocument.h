#pragma once
// The stats_info document: the general statistics as the XML text the
// statistics service takes.

#include <string>

#include "Stats/GeneralStats.h"

namespace stats {

// False when some patch took more than a second longer to download than
// the whole download did: such figures are not sent.
bool IsStatsInfoConsistent(const GeneralStats& stats);

// The document, with the XML declaration. activeTarget is the last part of
// the selected chain. Throws when the writer fails.
std::string BuildStatsInfoDocument(const GeneralStats& stats, const std::string& activeTarget);

}  // namespace stats
