/*
 * Turns failures from the engine, sound jobs, missing assets and the C entry point into JSON
 * reports for "/alerts". An entry point checks that services have started, settles an area and a
 * code, claims the pair for the day in a process-wide told set, and hands over to a detached
 * thread. That thread checks a second told list in the state file, sends the report and records
 * the tag. The set stops repeats within a process, the file stops them across restarts. Claiming
 * comes after the checks that can drop a report, since a claim is not given back.
 */
#include "plugin/services/failures.h"

#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "plugin/services/fault_hook.h"
#include "plugin/services/report.h"
#include "plugin/services/services_api.h"
#include "plugin/services/state_file.h"
#include "plugin/services/text_out.h"

namespace qv::usage {
namespace {

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters pass through untouched,
// whatever the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Rows with `any_case` are searched for in lowered text, so their fragments must be written in
// lower case or they can never match.
struct CodeRow {
  std::vector<const char*> fragments;
  bool any_case;
  const char* code;
};

const std::vector<CodeRow>& code_rows() {
  // The first match wins, so order matters: "GPU device lost in readback" gives GPU_LOST because
  // that row stands before the "readback" one. The broad words "validation", "shader" and
  // "pipeline" come last, after the narrower texts.
  static const std::vector<CodeRow> rows = {
      {{"no adapter"}, false, "NO_GPU"},
      {{"no device"}, false, "GPU_REFUSED"},
      {{"out of memory", "outofmemory"}, true, "GPU_MEMORY"},
      {{"device lost", "device is lost"}, true, "GPU_LOST"},
      {{"exceeds GPU storage", "exceeds u32", "overflows"}, false, "FRAME_TOO_LARGE"},
      {{"the host gave no picture", "a frame past the clip"}, false, "HOST_FRAME"},
      {{"pointer", "row stride", "row_bytes", "must be non-zero", "buffer size exceeds", "smaller than"}, false,
       "HOST_BUFFER"},
      {{"no native port", "is not a plugin effect", "has no Look", "unknown transfer", "unknown channel order"}, false,
       "EFFECT_UNKNOWN"},
      {{"the song's analysis", "the sound "}, false, "SOUND_FILE"},
      {{"a reaction wrote", "the reaction "}, false, "SOUND_MOVE"},
      {{"the stack is not an array", "a step has no id", "steps, at most"}, false, "STACK_UNREADABLE"},
      {{"readback", "upload map"}, false, "GPU_COPY"},
      {{"validation", "shader", "pipeline"}, true, "GPU_REFUSED_DRAW"},
  };
  return rows;
}

// Pairs (day, report tag) this process has started a report for.
std::mutex& told_mutex() {
  static std::mutex m;
  return m;
}
// Read or change it only with told_mutex() held. Tags of past days are not removed as the day
// changes.
std::set<std::pair<int64_t, std::string>>& told() {
  static std::set<std::pair<int64_t, std::string>> s;
  return s;
}

// True the first time this process sees the tag on that day.
bool first_today(const ServiceConfig& config, const std::string& area, const std::string& code) {
  const int64_t day = services::day_of(services::now_ms(config));
  std::lock_guard<std::mutex> lock(told_mutex());
  // The insertion is both the test and the claim, so of two threads failing at once with the same
  // tag just one gets true. The claim stands even if the report is not delivered.
  return told().insert({day, area + ":" + code}).second;
}

bool code_ok(const std::string& code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

// Digits are refused here, unlike in code_ok, and the length must be 1 to 24.
bool ctx_ok(const std::string& ctx) {
  if (ctx.empty() || ctx.size() > 24) return false;
  for (char c : ctx)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

}  // namespace

// An "internal error" text empties the thread's fault slot, so asking again with the same text
// gives "PANIC" unless a new fault was recorded.
std::string code_of(const std::string& text) {
  static const std::string internal = "internal error";
  // The prefix has 14 characters, so the bare words pass the size test and nothing shorter does.
  if (text.size() > 13 && text.compare(0, internal.size(), internal) == 0)
    return take_panic_code().value_or("PANIC");
  const std::string lowered = lower(text);
  for (const CodeRow& row : code_rows())
    for (const char* fragment : row.fragments)
      if ((row.any_case ? lowered : text).find(fragment) != std::string::npos) return row.code;
  return "ENGINE";
}

// Codes are compared whole, so "GPU_REFUSED_DRAW" falls through to "other"; "SERVER_" alone is
// tested as a prefix.
std::string reason_of(const std::string& code) {
  if (code == "NO_GPU" || code == "GPU_START" || code == "GPU_REFUSED") return "gpu_unavailable";
  if (code == "GPU_LOST") return "gpu_lost";
  if (code == "GPU_MEMORY") return "memory";
  if (code == "SAVE_FAILED") return "storage";
  if (code == "EFFECT_UNKNOWN" || code == "FRAME_TOO_LARGE") return "unsupported";
  if (code.rfind("SERVER_", 0) == 0) return "network";
  return "other";
}

// Leaves the state file alone, whose list can still hold back a report.
void forget_told_for_tests() {
  std::lock_guard<std::mutex> lock(told_mutex());
  told().clear();
}

bool is_area(const std::string& area) {
  return area == "plugin_start" || area == "plugin_sound" || area == "plugin_render" || area == "plugin_update" ||
         area == "plugin_designer";
}

// `lost` overrides the text, and stage "gpu" overrides the code when the area is chosen. With "the
// song's analysis x", stage "set" gives plugin_sound:SOUND_FILE, while stage "gpu" gives
// plugin_start:SOUND_FILE.
void engine_failed(const std::string& stage, const std::string& text, bool lost, const std::string& adapter_name,
                   const std::vector<std::string>& effects) {
  if (!services::started()) return;
  const std::string code = lost ? "GPU_LOST" : code_of(text);
  const std::string area = stage == "gpu"                                ? "plugin_start"
                           : (code == "SOUND_FILE" || code == "SOUND_MOVE") ? "plugin_sound"
                                                                            : "plugin_render";
  const auto config = services::config();
  if (!config) return;
  if (!first_today(*config, area, code)) return;
  nlohmann::json list = nlohmann::json::array();
  // nlohmann::json by default throws when it serialises invalid UTF-8, so the ids are cleaned
  // first.
  for (size_t i = 0; i < effects.size() && i < 8; ++i) list.push_back(services::utf8_valid(effects[i]));
  // "effect" is filled for exactly one effect; ten effects give eight entries under "effects" and
  // a null "effect".
  nlohmann::json extra = {{"gpu", {{"vendor", vendor(adapter_name)}}},
                          {"effect", list.size() == 1 ? list[0] : nlohmann::json()},
                          {"effects", list}};
  tell(*config, area, code, stage, extra);
}

// Shares its tags with engine_failed: a SOUND_FILE claimed there silences one here on the same
// day.
void sound_failed(const std::string& code, const std::string& stage) {
  if (!services::started()) return;
  const auto config = services::config();
  if (!config) return;
  if (!first_today(*config, "plugin_sound", code)) return;
  tell(*config, "plugin_sound", code, stage, nlohmann::json::object());
}

std::string asset_report_name(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return services::utf8_valid(slash == std::string::npos ? name : name.substr(slash + 1));
}

void asset_missing(const std::string& effect, const std::vector<std::string>& names) {
  try {
    if (!services::started()) return;
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& n : names) {
      std::string shown = asset_report_name(n);
      if (!shown.empty() && list.size() < 8) list.push_back(std::move(shown));
    }
    // Returns before first_today, so names that all reduce to nothing, such as "" and "/", do not
    // use up the day's report.
    if (list.empty()) return;
    const auto config = services::config();
    if (!config) return;
    if (!first_today(*config, "plugin_render", "ASSET_MISSING")) return;
    const std::string id = services::utf8_valid(effect);
    nlohmann::json extra = {{"effect", id}, {"effects", nlohmann::json::array({id})}, {"missing", list}};
    tell(*config, "plugin_render", "ASSET_MISSING", "render", extra);
  } catch (...) {
    // A report that cannot be made is dropped.
  }
}

void tell(const ServiceConfig& config, const std::string& area, const std::string& code, const std::string& stage,
          const nlohmann::json& extra) {
  try {
    // Captures copies, because the detached thread can outlive what the caller's references point
    // to.
    std::thread([config, area, code, stage, extra] {
      // An exception leaving a thread's function would end the process through std::terminate.
      try {
        failed(config, services::host_here(), area, code, stage, extra);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread: the report is dropped.
  }
}

void failed(const ServiceConfig& config, Host host, const std::string& area, const std::string& code,
            const std::string& stage, const nlohmann::json& extra) {
  const int64_t now = services::now_ms(config);
  const std::string tag = area + ":" + code;
  // Held until return, so reading, sending and writing are one step for whoever takes the same
  // lock. Without the lock nothing is sent.
  const auto lock = hold(config);
  if (!lock) return;
  nlohmann::json state = read(config);
  const int64_t day = services::day_of(now);
  const nlohmann::json& failed_member = services::member(state, "failed");
  // Stays empty when the saved day is not today, which drops the older tags at the next write.
  nlohmann::json told_list = nlohmann::json::array();
  if (services::int_equals(services::member(failed_member, "day"), day) &&
      services::member(failed_member, "codes").is_array())
    told_list = failed_member["codes"];
  // Entries that are not strings are passed over, since get<std::string>() would throw on them.
  for (const auto& t : told_list)
    if (t.is_string() && t.get<std::string>() == tag) return;

  nlohmann::json body = {{"v", 3},         {"op", area}, {"code", code}, {"stage", stage}, {"reason", reason_of(code)},
                         {"ctx", nlohmann::json::object()}};
  if (extra.is_object()) {
    // "gpu" goes under "ctx"; other members land at the top level, where one named like a base
    // member would replace it.
    for (const auto& [name, value] : extra.items()) {
      if (name == "gpu")
        body["ctx"]["gpu"] = value;
      else
        body[name] = value;
    }
  }
  const auto status = send(config, "/alerts", host, body);
  // No answer or a 5xx leaves the tag out of the file, so a later process can report it the same
  // day.
  if (status && *status < 500) {
    told_list.push_back(tag);
    if (!state.is_object()) state = nlohmann::json::object();
    state["failed"] = {{"day", day}, {"codes", told_list}};
    (void)write(config, state);
  }
}

}  // namespace qv::usage

// `ctx` becomes the report's stage, not its "ctx" member. Bad arguments are turned away before
// they can claim a tag, and no exception may cross into C callers.
extern "C" void qv_usage_failed(const char* area, const char* code, const char* ctx) {
  try {
    const std::string a = qv::services::utf8_from_c(area);
    const std::string c = qv::services::utf8_from_c(code);
    const std::string x = qv::services::utf8_from_c(ctx);
    if (!qv::usage::is_area(a) || !qv::usage::code_ok(c) || !qv::usage::ctx_ok(x)) return;
    if (!qv::services::started()) return;
    const auto config = qv::services::config();
    if (!config) return;
    if (!qv::usage::first_today(*config, a, c)) return;
    qv::usage::tell(*config, a, c, x, nlohmann::json::object());
  } catch (...) {
  }
}
