#include "plugin/services/update.h"

#include <mutex>

#include "base/json_read.h"
#include "plugin/services/failures.h"
#include "plugin/services/http.h"
#include "plugin/services/report.h"
#include "plugin/services/services_api.h"
#include "plugin/services/state_file.h"
#include "plugin/services/text_out.h"

namespace qv::usage {
namespace {

std::mutex& latest_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& latest_value() {
  static std::optional<std::string> v;
  return v;
}

std::optional<uint32_t> number_of(const std::string& part) {
  size_t i = 0;
  if (!part.empty() && part[0] == '+') i = 1;
  if (i == part.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(part[i] - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

std::optional<Version> version_of(const std::string& text) {
  const std::string head = text.substr(0, text.find('-'));
  uint32_t parts[3] = {};
  size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t dot = head.find('.', start);
    if ((k < 2) != (dot != std::string::npos)) return std::nullopt;
    const auto n = number_of(head.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (!n) return std::nullopt;
    parts[k] = *n;
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

void learn(const std::string& running, const std::string& newest) {
  const auto r = version_of(running);
  const auto n = version_of(newest);
  std::optional<std::string> value;
  if (r && n && *r < *n) value = newest;
  {
    std::lock_guard<std::mutex> lock(latest_mutex());
    if (latest_value() == value) return;
    latest_value() = value;
  }
  services::raise_change();
}

std::optional<std::string> latest() {
  std::lock_guard<std::mutex> lock(latest_mutex());
  return latest_value();
}

void look_for_update(const ServiceConfig& config, Host host, int64_t day) {
  const char* family = services::family_word(host);
  if (family == nullptr) return;
  {
    const nlohmann::json state = read(config);
    const nlohmann::json& last = services::member(state, "latest");
    if (services::int_equals(services::member(last, "day"), day)) {
      const nlohmann::json& v = services::member(last, family);
      if (v.is_string()) learn(config.version, v.get<std::string>());
      return;
    }
  }

  services::HttpRequest request;
  request.url = config.update_url;
  request.user_agent = user_agent(config.version);
  request.timeout_ms = config.timeout_ms;
  request.read_body = true;
  const auto answer = services::http_exchange(request);
  if (!answer.ok() || answer->status != 200) return;
  auto answered = qv::read_json(answer->body);
  if (!answered.ok()) {
    failed(config, host, "plugin_update", "LIST_UNREADABLE", "read", nlohmann::json::object());
    return;
  }
  const nlohmann::json record = std::move(*answered);
  const nlohmann::json& v = services::member(record, "version");
  if (!v.is_string() || !version_of(v.get<std::string>())) return;
  // Shown to the user later: no control characters, bounded length.
  const std::string newest = services::display_text(v.get<std::string>(), 64);

  const auto lock = hold(config);
  if (!lock) return;
  nlohmann::json state = read(config);
  if (!state.is_object()) state = nlohmann::json::object();
  if (!state["latest"].is_object()) state["latest"] = nlohmann::json::object();
  state["latest"]["day"] = day;
  if (services::member(services::member(record, "adobe"), "mac").is_object()) state["latest"]["adobe"] = newest;
  if (services::member(services::member(record, "resolve"), "mac").is_object()) state["latest"]["resolve"] = newest;
  (void)write(config, state);
  const nlohmann::json& mine = services::member(state["latest"], family);
  if (mine.is_string()) learn(config.version, mine.get<std::string>());
}

}  // namespace qv::usage

extern "C" int32_t qv_update_version(char* dst, size_t cap) {
  try {
    const auto v = qv::usage::latest();
    qv::services::copy_out(dst, cap, v.value_or(""));
    return v ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
