/*
 * Decides whether a URL may be opened by taking it apart from left to right: bytes, scheme,
 * authority, port, host. Every doubtful step refuses at once, and only the final scheme and host
 * comparison can allow.
 */
#include "designer/links.h"

#include <cctype>

namespace qvdesigner {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool link_allowed(std::string_view url) {
  if (url.empty() || url.size() > kMaxLinkBytes) return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7f || c == '\\') return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = lower(url.substr(0, colon));
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  if (url.substr(colon + 1, 2) != "//") return false;
  const size_t begin = colon + 3;
  // The authority ends at the first slash, question mark or hash, so an allowed name in the path
  // or query cannot count as the host.
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(begin, end - begin);
  // Text before an @ is user info, not the host, so an allowed name there would mislead.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host[0] == '[') {
    // An IPv6 literal is none of the allowed hosts.
    return false;
  }
  const size_t port = host.find(':');
  if (port != std::string_view::npos) {
    const std::string_view digits = host.substr(port + 1);
    // Five digits keep the number at 99999 or less, so the sum below cannot overflow.
    if (digits.size() > 5) return false;
    unsigned number = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > 65535) return false;
    host = host.substr(0, port);
  }
  const std::string h = lower(host);
  const bool loopback = h == "127.0.0.1" || h == "localhost";
  bool web = false;
  for (std::string_view w : kWebHosts) web = web || h == w;
  if (scheme == "https") return loopback || web;
  if (scheme == "http") return loopback;
  return false;
}

}  // namespace qvdesigner
