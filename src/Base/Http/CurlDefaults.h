#pragma once
// What both HTTP clients tell libcurl the same way.

namespace zm::http {

// Every request begins its header list with these lines, in this order.
inline constexpr const char* kFixedHeaderLines[] = {
    "Content-Type: application/xml;charset=UTF-8",
    "Accept: text/html, text/xml, text/*, */*",
    "Connection: Keep-Alive",
};

// Never let a redirect or a URL from data reach file:, ftp: and the like.
inline constexpr const char* kAllowedProtocols = "http,https";
// More redirects than this are a loop, not a mirror.
inline constexpr long kMaxRedirects = 10;

}  // namespace zm::http
