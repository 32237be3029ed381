// Service start and daily usage counting. The first drawn frame of a day
// starts one daily thread that counts the day for the host application
// (`note`, "/analytics/plugin") and then runs the update check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plugin/services/service_config.h"

namespace qv::usage {

using services::Host;
using services::ServiceConfig;

// Process-wide counters (relaxed atomics; the render path reads them).
struct Counters {
  std::atomic<int64_t> drew{-1};     // day of the last drawn frame
  std::atomic<int64_t> drew_at{0};   // ms of that day's first drawn frame
  std::atomic<int64_t> counted{-1};  // day the daily thread was started for
  std::atomic<int64_t> next{0};      // earliest ms of the next attempt
};
Counters& counters();

// Stores the configuration; on the first call also runs `start` and sets
// the started flag.
void start_services(ServiceConfig config);
// Tests only: the process as before the start call (configuration,
// started flag, counters, record of told failures).
void reset_for_tests();

// Start work: learns the newest version kept in the state file for this
// host's family and installs the fault hook.
void start(const ServiceConfig& config, Host host);

// Drawn-frame step (`qv_usage_drew` and the engine guard after a render).
void drew();
// Daily step at `now_ms`.
void advance(int64_t now_ms);

// Counts `day` for `host`. True when the day is settled (counted now or
// before, or given up for today); false to try again later.
bool note(const ServiceConfig& config, Host host, int64_t day);

// 24 characters of base64url from 18 random bytes; empty when the system's
// random source fails.
std::string new_report_id();

inline constexpr const char* about_text =
    "Quorvel plugins: what was counted already, so a day counts once. No account and no device number.";

}  // namespace qv::usage
