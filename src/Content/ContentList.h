#pragma once
// The content list of the page: the available chains and, while the
// selected chain is not complete, the intermediate application types it
// passes through. Content::GetContentListJson (defined beside them) makes
// the page's JSON of it.

#include <vector>

#include "Base/Text/String.h"
#include "Content/Model/Content.h"

namespace zm::utils {

std::vector<Content::ContentEntry> BuildContentTypeEntries(const Content::ChainSet& chains);
// The selected chain when complete, else the subchain of its last
// completed application type, else empty.
String GetContentListActiveType();
// Empty when the selected chain is complete, else its name.
String GetContentListSwitchToType();

}  // namespace zm::utils
