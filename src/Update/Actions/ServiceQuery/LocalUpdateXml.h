#pragma once
// The local copy of a part's last accepted update-service answer:
// "update.xml" in the part's work folder, UTF-8 without a byte-order mark.

#include <optional>

#include "Base/Text/String.h"

zm::String GetLocalUpdateXmlPath(const zm::String& part);
// The copy's text; empty when it cannot be read (a byte-order mark alone is
// empty too).
zm::String ReadLocalUpdateXml(const zm::String& part);
bool HasLocalUpdateXml(const zm::String& part);
// The first part of the selected chain, in chain order, that has a copy.
std::optional<zm::String> FindPartWithLocalUpdateXml();
