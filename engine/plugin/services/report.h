// The one request form of every usage and failure report: an HTTPS POST of
// compact JSON with the "X-Quorvel-Plugin" header. The caller's thread
// waits for the exchange, so callers run it on a report thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/services/service_config.h"

namespace qv::usage {

using services::Host;
using services::ServiceConfig;

// "QuorvelResolve/<version>", or "QuorvelResolve" for an empty version.
std::string user_agent(const std::string& version);
// "host=<host>; platform=mac; version=<version>; arch=<arch>; os=<os>".
std::string header_value(Host host, const std::string& version, const std::string& arch, const std::string& os);
// GPU vendor word of an adapter name.
std::string vendor(const std::string& adapter_name);
// Code of the host system for reports ("14.5", "12", "unknown").
std::string system();

// POST to service_url + path. The HTTP status, or nothing when no answer
// arrived. Never retries; writes nothing anywhere.
std::optional<uint16_t> send(const ServiceConfig& config, const std::string& path, Host host,
                             const nlohmann::json& body);

}  // namespace qv::usage
