// The daily update check: reads the update record, keeps the newest
// version per host family in the state file's "latest" and, in this
// process, the newest version newer than the running one (`latest`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "plugin/services/service_config.h"

namespace qv::usage {

using services::Host;
using services::ServiceConfig;

struct Version {
  uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "1.4.2" and "2.1.0-beta" read; "2.0", "2.0.0.1" and "v1.0.0" do not.
std::optional<Version> version_of(const std::string& text);

// Records `newest` when it is newer than `running`, else clears the record;
// raises the change notification when the record changed.
void learn(const std::string& running, const std::string& newest);
// The recorded newest version, if any.
std::optional<std::string> latest();

// The check for `day`; runs on the daily thread (waits for the network).
void look_for_update(const ServiceConfig& config, Host host, int64_t day);

}  // namespace qv::usage
