/*
 * Counts one use per day and host application and reports it to the service, driven by drawn
 * frames. `qv_services_start` builds the configuration and hands it to `start_services`; from then
 * on `drew` records the day and `advance` decides whether a detached thread should run `daily`.
 * That thread calls `note`, which works under the state lock, and then the update check. The
 * counters link the drawing side with the thread: a failed attempt clears `counted` and moves
 * `next` forward, so a later frame tries again.
 */
#include "plugin/services/usage.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/random.h>

#include "plugin/services/account_access.h"
#include "plugin/services/failures.h"
#include "plugin/services/fault_hook.h"
#include "plugin/services/look_state.h"
#include "plugin/services/machine.h"
#include "plugin/services/report.h"
#include "plugin/services/services_api.h"
#include "plugin/services/state_file.h"
#include "plugin/services/text_out.h"
#include "plugin/services/update.h"

namespace qv::usage {
namespace {

// Compared with `<=` in `advance`: at 29999 ms after the first frame the day still waits, at 30000
// ms it may go on.
constexpr int64_t settle_ms = 29999;
constexpr int64_t settle_retry_ms = 1000;
constexpr int64_t retry_ms = 600000;

// The type check has to come first, because `get<std::string>` throws on any other JSON type.
bool valid_version(const nlohmann::json& v) { return v.is_string() && version_of(v.get<std::string>()).has_value(); }

// The update check runs whether or not `note` succeeded, so each retry of the count repeats it
// too.
void daily(const ServiceConfig& config, int64_t day, int64_t now) {
  const Host host = services::host_here();
  if (!note(config, host, day)) {
    // The pause is measured from the `now` the attempt began with, not from the moment it failed.
    counters().next.store(now + retry_ms, std::memory_order_relaxed);
    counters().counted.store(-1, std::memory_order_relaxed);
  }
  look_for_update(config, host, day);
}

}  // namespace

Counters& counters() {
  static Counters c;
  return c;
}

void start(const ServiceConfig& config, Host host) {
  if (const char* family = services::family_word(host)) {
    const nlohmann::json& v = services::member(services::member(read(config), "latest"), family);
    if (v.is_string()) learn(config.version, v.get<std::string>());
  }
  install_panic_hook();
}

namespace {
std::atomic<bool> g_start_taken{false};
}  // namespace

void start_services(ServiceConfig config) {
  services::store(config);
  // Later calls only replace the stored configuration. The exchange lets exactly one caller
  // through, even when two threads start at once.
  if (g_start_taken.exchange(true)) return;
  start(config, services::host_here());
  // Set last, so `drew` ignores frames until the start work is done.
  services::set_started();
}

void reset_for_tests() {
  services::reset_for_tests();
  forget_told_for_tests();
  g_start_taken.store(false);
  Counters& c = counters();
  c.drew.store(-1);
  c.drew_at.store(0);
  c.counted.store(-1);
  c.next.store(0);
}

void drew() {
  if (!services::started()) return;
  const int64_t now = services::now_ms();
  const int64_t day = services::day_of(now);
  Counters& c = counters();
  // Only the first frame of a day sets `drew_at`. The settling time is measured from it, and
  // moving it with each frame would postpone the count for as long as frames keep coming.
  if (c.drew.load(std::memory_order_relaxed) != day) {
    c.drew_at.store(now, std::memory_order_relaxed);
    c.drew.store(day, std::memory_order_relaxed);
  }
  advance(now);
}

void advance(int64_t now) {
  Counters& c = counters();
  const int64_t day = services::day_of(now);
  // Three reasons to do nothing: no frame was drawn on this day, the day is already taken, or the
  // next attempt is not due. This path runs for each drawn frame, so it comes before the
  // configuration is fetched.
  if (c.drew.load(std::memory_order_relaxed) != day || c.counted.load(std::memory_order_relaxed) == day ||
      now < c.next.load(std::memory_order_relaxed))
    return;
  const auto config = services::config();
  if (!config) return;
  if (config->settling() && now - c.drew_at.load(std::memory_order_relaxed) <= settle_ms) {
    c.next.store(now + settle_retry_ms, std::memory_order_relaxed);
    return;
  }
  // The exchange claims the day. Of several threads that passed the checks above, only the one
  // that sees another value goes on to start a thread.
  if (c.counted.exchange(day) == day) return;
  try {
    // The thread is detached and outlives this call, so it gets its own copy of the configuration.
    std::thread([config = *config, day, now] {
      // An exception that left the thread function would end the whole process through
      // `std::terminate`.
      try {
        daily(config, day, now);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread: try again after the usual pause.
    c.next.store(now + retry_ms, std::memory_order_relaxed);
    // The exchange above has already claimed the day; without this reset the retry would find it
    // taken.
    c.counted.store(-1, std::memory_order_relaxed);
  }
}

std::string new_report_id() {
  unsigned char bytes[18];
  size_t got = 0;
  // `getrandom` may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all 18 are there.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  // Three bytes make 24 bits, read as four 6-bit indexes. Bytes 0, 0, 1 give "AAAB". Since 18 is a
  // multiple of 3, no padding is needed and the length is always 24.
  for (size_t i = 0; i < sizeof bytes; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) id += alphabet[(v >> shift) & 63];
  }
  return id;
}

bool note(const ServiceConfig& config, Host host, int64_t day) {
  // Held until return, also while the report is being sent. Another process or thread waits here
  // and then reads a state that already has the day.
  const auto lock = hold(config);
  if (!lock) return false;
  const nlohmann::json state = read(config);
  const std::string word = services::host_word(host);
  const nlohmann::json& ed = services::member(services::member(state, "editors"), word.c_str());
  const nlohmann::json& all = services::member(state, "all");
  const int64_t month = services::month_of(day);
  const int64_t week = services::week_of(day);

  std::vector<std::string> marks;
  // `marks` describes this host alone, `all_marks` the state across hosts. A second host on the
  // same day gets "install" in `marks` and nothing new in `all_marks`.
  if (!ed.is_object()) marks.push_back("install");
  if (!services::int_equals(services::member(ed, "month"), month)) marks.push_back("month");
  if (!services::int_equals(services::member(ed, "day"), day)) marks.push_back("day");

  const nlohmann::json& stored_version = services::member(all, "version");
  const bool both_valid = valid_version(stored_version) && version_of(config.version).has_value();
  std::vector<std::string> all_marks;
  if (all.is_object()) {
    if (both_valid && *version_of(stored_version.get<std::string>()) < *version_of(config.version))
      all_marks.push_back("update");
  } else {
    all_marks.push_back("install");
  }
  if (!services::int_equals(services::member(all, "month"), month)) all_marks.push_back("month");
  if (!services::int_equals(services::member(all, "week"), week)) all_marks.push_back("week");
  if (!services::int_equals(services::member(all, "day"), day)) all_marks.push_back("day");

  // Starts from a copy of the old state so that members unknown to this code survive. A state that
  // is not an object is replaced by an empty one.
  nlohmann::json next = state.is_object() ? state : nlohmann::json::object();
  next["about"] = about_text;
  if (!next["editors"].is_object()) next["editors"] = nlohmann::json::object();
  next["editors"][word] = {{"day", day}, {"month", month}};
  // The stored version never goes down: with 2.0.0 stored and 1.9.9 running, 2.0.0 stays. An
  // invalid stored text makes `both_valid` false and is replaced by the running version.
  const bool keep_stored = both_valid && *version_of(config.version) < *version_of(stored_version.get<std::string>());
  next["all"] = {{"day", day},
                 {"week", week},
                 {"month", month},
                 {"version", keep_stored ? stored_version.get<std::string>() : config.version}};
  next.erase("sending");

  if (std::find(marks.begin(), marks.end(), "day") == marks.end()) return true;

  const nlohmann::json& sending = services::member(state, "sending");
  std::string id;
  // An id is reused only for the same day and host, so a repeated delivery can be recognised as
  // the same report.
  if (services::member(sending, "id").is_string() && services::int_equals(services::member(sending, "day"), day) &&
      services::member(sending, "host") == word)
    id = sending["id"].get<std::string>();
  else
    id = new_report_id();
  if (id.empty()) return false;

  // The id goes to the file before the report goes out. If the answer is lost or the process ends,
  // the next attempt finds it there.
  nlohmann::json in_flight = state.is_object() ? state : nlohmann::json::object();
  in_flight["sending"] = {{"id", id}, {"day", day}, {"host", word}};
  if (!write(config, in_flight)) return true;

  const nlohmann::json body = {{"v", 1},
                               {"id", id},
                               {"host", word},
                               {"platform", "mac"},
                               {"version", config.version},
                               {"arch", services::processor_word()},
                               {"os", system()},
                               {"marks", marks},
                               {"all", all_marks}};
  const auto status = send(config, "/analytics/plugin", host, body);
  if (status && *status >= 200 && *status <= 299) {
    (void)write(config, next);
    return true;
  }
  // A 4xx answer settles the day for this process, though the file keeps only `sending`, not the
  // counted day. No answer or another status such as 503 gives false and leads to a retry.
  return status && *status >= 400 && *status <= 499;
}

}  // namespace qv::usage

namespace {

// A given value wins over the environment even when it is empty; only a null pointer falls through
// to the variable and then to the fallback.
std::string setting(const char* given, const char* env_name, const char* fallback) {
  if (given != nullptr) return qv::services::utf8_from_c(given);
  if (const char* env = std::getenv(env_name)) return qv::services::utf8_from_c(env);
  return fallback;
}

}  // namespace

extern "C" int32_t qv_services_start(const QvServiceConfig* c) {
  try {
    if (c == nullptr) return -1;
    qv::services::ServiceConfig config;
    if (c->has_fixed_now != 0) config.fixed_now_ms = c->fixed_now_ms;
    config.service_url = setting(c->service_url, "QV_SERVICE_URL", "");
    config.update_url = setting(c->update_url, "QV_UPDATE_URL", "");
    std::string folder = setting(c->state_folder, "QV_STATE_DIR", "");
    if (folder.empty()) {
      const char* home = std::getenv("HOME");
      if (home == nullptr || *home == '\0') return -1;
      folder = std::string(home) + "/.local/state/quorvel";
    }
    config.state_folder = folder;
    config.environment = setting(c->environment, "QV_ENVIRONMENT", "production");
    config.version = qv::services::utf8_from_c(c->version);
    if (c->timeout_ms > 0) config.timeout_ms = c->timeout_ms;
    qv::services::AccessSettings access;
    access.service_url = config.service_url;
    access.web_app_url = setting(c->web_app_url, "QV_WEB_APP_URL", "");
    access.account_file = setting(c->account_file, "QUORVEL_ACCOUNT_FILE", "");
    access.version = config.version;
    access.timeout_ms = config.timeout_ms;
    config.access = qv::services::make_account_access(access);
    if (c->on_change != nullptr) {
      auto* on_change = c->on_change;
      void* user = c->user;
      // Captures the two pointers rather than `c`, so the struct need not outlive this call. What
      // `user` points to must stay valid as long as changes can be announced.
      qv::services::set_change_listener([on_change, user](uint64_t n) { on_change(n, user); });
    }
    qv::looks::install_conversion();
    qv::usage::start_services(std::move(config));
    return 0;
  } catch (...) {
    return -1;
  }
}

extern "C" void qv_usage_drew(void) {
  try {
    qv::usage::drew();
  } catch (...) {
  }
}
