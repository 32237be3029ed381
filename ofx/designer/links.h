// Which links the Designer page may open in the user's browser.
#pragma once

#include <string>
#include <string_view>

namespace qvdesigner {

// The maker's web hosts: its web site, web app and staging site.
inline constexpr std::string_view kWebHosts[] = {"quorvel.com", "studio.quorvel.com", "staging.quorvel.com"};

// Whether `url` may be opened: "https" to one of the web hosts, "127.0.0.1"
// or "localhost", or "http" to the last two; scheme and host compared
// lower-cased and exactly (no other subdomains). URLs with user info,
// blanks, control bytes, backslashes, a malformed port or one above 65535,
// or longer than `kMaxLinkBytes` are refused; the port and the path do not
// matter otherwise.
bool link_allowed(std::string_view url);

inline constexpr size_t kMaxLinkBytes = 4096;

}  // namespace qvdesigner
