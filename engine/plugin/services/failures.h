// Failure reports: one short report per area, code and day to "/alerts",
// with a stable code in place of the free-form failure text. Nothing is
// sent before the start call. Entry points return at once; the network is
// touched only on a detached report thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/services/service_config.h"

namespace qv::usage {

using services::Host;
using services::ServiceConfig;

// Code of an engine failure text. "internal error..." takes this thread's
// recorded fault code ("PANIC" when none), so call it on the failing thread.
std::string code_of(const std::string& text);
// Reason word of a code: "gpu_unavailable", "gpu_lost", "memory",
// "storage", "unsupported", "network" or "other".
std::string reason_of(const std::string& code);

// A failed engine call: stage "set", "render" or "gpu"; `effects` are the
// engine's enabled steps' ids in stack order (the first 8 are sent).
void engine_failed(const std::string& stage, const std::string& text, bool lost, const std::string& adapter_name,
                   const std::vector<std::string>& effects);
// A failed song or voice job ("SONG_UNREADABLE" / "analyse", ...).
void sound_failed(const std::string& code, const std::string& stage);

// A step drew with a fallback because assets it names could not be supplied
// (an "own-" font, a user image glyph): "plugin_render" / "ASSET_MISSING" /
// "render", with the effect id and the assets' names (asset_report_name of
// each, at most 8) under "missing". Never fails; empty names are dropped.
void asset_missing(const std::string& effect, const std::vector<std::string>& names);
// The name of an asset as a report may carry it: a name that is a file path
// loses its folders ("/home/me/cat.png" gives "cat.png"), so no local path
// leaves the machine; invalid UTF-8 is replaced.
std::string asset_report_name(const std::string& name);

// Starts one detached thread that reports the failure for `host_here()`.
void tell(const ServiceConfig& config, const std::string& area, const std::string& code, const std::string& stage,
          const nlohmann::json& extra);
// The report itself, on the calling thread: skipped when the state file's
// told list of the day holds "<area>:<code>"; recorded there after an
// answer below 500.
void failed(const ServiceConfig& config, Host host, const std::string& area, const std::string& code,
            const std::string& stage, const nlohmann::json& extra);

// Tests only: empties the per-process record of started reports.
void forget_told_for_tests();

// Whether `area` is one of the five report areas.
bool is_area(const std::string& area);

}  // namespace qv::usage
