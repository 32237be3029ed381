/*
 * Builds and posts one report, handing back the HTTP status. `send` joins the configured address
 * and path, adds the user agent and the plugin header, and waits for the exchange on the calling
 * thread. The processor and system version are looked up anew for each report, so no state is kept
 * between calls.
 */
#include "plugin/services/report.h"

#include "plugin/services/http.h"
#include "plugin/services/machine.h"

namespace qv::usage {

std::string user_agent(const std::string& version) {
  return version.empty() ? "QuorvelResolve" : "QuorvelResolve/" + version;
}

std::string header_value(Host host, const std::string& version, const std::string& arch, const std::string& os) {
  std::string value = std::string("host=") + services::host_word(host) + "; platform=mac; version=" + version +
                      "; arch=" + arch + "; os=" + os;
  // A header value never carries a line break.
  std::erase_if(value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  return value;
}

std::string vendor(const std::string& adapter_name) {
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  std::string lower = adapter_name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const struct {
    const char* fragment;
    const char* word;
  } rows[] = {{"apple", "apple"}, {"nvidia", "nvidia"}, {"geforce", "nvidia"},          {"amd", "amd"},
              {"radeon", "amd"},  {"intel", "intel"},   {"microsoft basic", "software"}};
  // The first matching row wins, so a name holding two fragments takes the word of the earlier
  // one. "AMD Radeon Pro" gives "amd".
  for (const auto& row : rows)
    if (lower.find(row.fragment) != std::string::npos) return row.word;
  return "other";
}

std::string system() { return services::os_text(); }

std::optional<uint16_t> send(const ServiceConfig& config, const std::string& path, Host host,
                             const nlohmann::json& body) {
  const std::string arch = services::processor_word();
  services::HttpRequest request;
  request.method = "POST";
  request.url = config.service_url + path;
  request.user_agent = user_agent(config.version);
  request.timeout_ms = config.timeout_ms;
  request.headers = {"content-type: application/json",
                     "X-Quorvel-Plugin: " + header_value(host, config.version, arch, system())};
  request.body = services::compact(body);
  const auto answer = services::http_exchange(request);
  // Only a failed exchange gives nothing; an error status such as 500 is returned like any other.
  if (!answer.ok()) return std::nullopt;
  return answer->status;
}

}  // namespace qv::usage
