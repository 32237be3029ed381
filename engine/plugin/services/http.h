// One HTTPS exchange over libcurl: certificate and host verification on,
// proxies taken from the environment as libcurl reads them ("http_proxy"
// in lower case only, "https_proxy", "all_proxy" and "no_proxy" in either
// case; a proxy address may carry a user and password), redirects not
// followed, one
// overall time-out. Every status is an answer. Nothing is logged: failure
// texts are fixed words of our own and never carry an address, a proxy's
// user or password, or a request header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace qv::services {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::string body;                  // POST only
  std::string user_agent;
  int64_t timeout_ms = 20000;
  bool read_body = false;       // false: the response body is dropped
  size_t max_body_bytes = 1 << 20;  // a longer body fails the exchange
};

struct HttpAnswer {
  uint16_t status = 0;
  std::string body;
};

// Fails (ErrorKind::io) when no answer arrived: no connection, TLS failure,
// time-out, broken or oversized response.
Result<HttpAnswer> http_exchange(const HttpRequest& request);

}  // namespace qv::services
