#pragma once
// The query of the update-service request: protocol version, installation,
// target parts, their versions and the language.

#include "Base/Text/String.h"

// The value with every character that would end it, split it or change the
// request percent-encoded from its UTF-8 bytes (blanks, "&", "#", "=", "+",
// ",", "%", controls and non-ASCII among them); plain names and versions
// such as "client" and "1.2" pass unchanged.
zm::String EscapeQueryValue(const zm::String& value);

// The base URL followed by the request's query.
zm::String BuildUpdateRequestUrl(const zm::String& base);
