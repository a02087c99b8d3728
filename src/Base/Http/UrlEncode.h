#pragma once
// Percent-encoding of query parameters for the asynchronous requests.

#include <map>

#include "Base/Text/String.h"

namespace zm::http {

// UTF-8 bytes; letters, digits and ~ ! * ( ) ' stay, every other byte
// becomes "%" and two lowercase hexadecimal digits (a blank gives "%20").
String UrlEncode(const String& text);

// name=value pairs in name order, joined by "&"; names and values encoded.
String BuildQuery(const std::map<String, String>& parameters);

}  // namespace zm::http
