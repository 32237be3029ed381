/*
 * Holds the account services' process-wide configuration, start flag and change counter, along
 * with the clock, calendar, JSON and host helpers that work on them. `store` replaces the
 * configuration under a mutex and `config` hands out a copy, so callers keep a consistent
 * snapshot. The fixed clock is mirrored into atomics for readers that must not take the lock.
 * Change notifications use a separate mutex and run the listener outside it.
 */
#include "plugin/services/service_config.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <unistd.h>

namespace qv::services {
namespace {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}
std::optional<ServiceConfig>& stored() {
  static std::optional<ServiceConfig> c;
  return c;
}
std::atomic<bool> g_started{false};
std::atomic<bool> g_has_fixed_now{false};
std::atomic<int64_t> g_fixed_now{0};

std::mutex& listener_mutex() {
  static std::mutex m;
  return m;
}
ChangeListener& listener() {
  static ChangeListener l;
  return l;
}
std::atomic<uint64_t> g_changes{0};

int64_t floor_div(int64_t a, int64_t b) {
  // Division truncates toward zero, so a quotient with a remainder and differing signs is one too
  // high: -1 / 86400000 is 0, but the day before the epoch must be -1.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

int64_t now_ms(const ServiceConfig& config) {
  if (config.fixed_now_ms) return *config.fixed_now_ms;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return std::max<int64_t>(ms, 0);
}

int64_t now_ms() {
  if (g_has_fixed_now.load(std::memory_order_acquire)) return g_fixed_now.load(std::memory_order_relaxed);
  return now_ms(ServiceConfig{});
}

int64_t day_of(int64_t ms) { return floor_div(ms, 86400000); }
// Day 0 is a Thursday. Adding 3 puts days -3 to 3 in week 0, and Monday, day 4, gives 7 / 7 = 1.
int64_t week_of(int64_t day) { return floor_div(day + 3, 7); }

int64_t month_of(int64_t day) {
  // Civil date from days since the epoch (proleptic Gregorian).
  const int64_t z = day + 719468;
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
  // days. Day 0 gives era 4, year of era 369, day of year 306 and mp 10: January, hence 1970 and
  // the result 23640.
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return 12 * y + (m - 1);
}

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool int_equals(const nlohmann::json& value, int64_t n) {
  // Compared unsigned, because a value above the int64_t range would turn negative when converted
  // and could equal a negative `n`.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return n >= 0 && u == static_cast<uint64_t>(n);
  }
  return value.is_number_integer() && value.get<int64_t>() == n;
}

const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  // Static, because the function returns a reference. A found member refers into `value`, so the
  // result must not outlive it.
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

const char* host_word(Host host) {
  switch (host) {
    case Host::premiere: return "premiere";
    case Host::aftereffects: return "aftereffects";
    case Host::resolve: return "resolve";
    case Host::other: break;
  }
  return "other";
}

const char* family_word(Host host) {
  switch (host) {
    case Host::premiere:
    case Host::aftereffects: return "adobe";
    case Host::resolve: return "resolve";
    case Host::other: break;
  }
  return nullptr;
}

Host host_of_name(const std::string& file_name) {
  std::string lower = file_name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto has = [&](const char* s) { return lower.find(s) != std::string::npos; };
  if (has("premiere")) return Host::premiere;
  if (has("after effects") || has("afterfx") || has("aerender")) return Host::aftereffects;
  if (has("resolve")) return Host::resolve;
  return Host::other;
}

Host host_here() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Host::other;
  const std::string name = exe.filename().string();
  if (name.empty()) return Host::other;
  return host_of_name(name);
}

void store(ServiceConfig config) {
  std::lock_guard<std::mutex> lock(config_mutex());
  // The time is written before the flag. The release store pairs with the acquire load in
  // `now_ms`, so a reader that sees the flag set also sees the time.
  g_fixed_now.store(config.fixed_now_ms.value_or(0), std::memory_order_relaxed);
  g_has_fixed_now.store(config.fixed_now_ms.has_value(), std::memory_order_release);
  stored() = std::move(config);
}

std::optional<ServiceConfig> config() {
  std::lock_guard<std::mutex> lock(config_mutex());
  return stored();
}

bool started() { return g_started.load(std::memory_order_acquire); }
void set_started() { g_started.store(true, std::memory_order_release); }

void reset_for_tests() {
  g_started.store(false);
  g_has_fixed_now.store(false);
  std::lock_guard<std::mutex> lock(config_mutex());
  stored().reset();
}

void set_change_listener(ChangeListener l) {
  std::lock_guard<std::mutex> lock(listener_mutex());
  listener() = std::move(l);
}

void raise_change() {
  const uint64_t n = g_changes.fetch_add(1, std::memory_order_acq_rel) + 1;
  ChangeListener l;
  {
    std::lock_guard<std::mutex> lock(listener_mutex());
    // Copied so that the call below runs without the mutex; a listener that calls
    // set_change_listener would otherwise deadlock. The counter rises even when no listener is
    // set.
    l = listener();
  }
  if (l) l(n);
}

uint64_t change_count() { return g_changes.load(std::memory_order_acquire); }

}  // namespace qv::services
