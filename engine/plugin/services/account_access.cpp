/*
 * Finds a bearer token once and serves GETs with it. make_account_access tries the environment
 * variable, then the settings file, and builds an access object even when neither gives a token;
 * get then answers with the signed-out text without sending a request. Paths are appended to the
 * service address as given.
 */
#include "plugin/services/account_access.h"

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "base/json_read.h"
#include "plugin/services/http.h"
#include "plugin/services/report.h"

namespace qv::services {
namespace {

std::string trimmed(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// Refuses an empty token and characters up to and including the space, plus DEL. A line feed
// inside the value would otherwise end the Authorization header early.
bool header_safe(const std::string& token) {
  for (char c : token)
    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return false;
  return !token.empty();
}

class CurlAccess final : public AccountAccess {
 public:
  CurlAccess(AccessSettings settings, std::string token) : settings_(std::move(settings)), token_(std::move(token)) {}

  Result<AccessAnswer> get(const std::string& path) override {
    if (token_.empty()) return make_error(ErrorKind::invalid, signed_out_text);
    HttpRequest request;
    request.url = settings_.service_url + path;
    request.user_agent = usage::user_agent(settings_.version);
    request.timeout_ms = settings_.timeout_ms;
    request.read_body = true;
    // 16 shifted left by 20 is 16,777,216 bytes, or 16 MiB.
    request.max_body_bytes = size_t{16} << 20;
    request.headers = {"Authorization: Bearer " + token_, "Accept: application/json"};
    const auto answer = http_exchange(request);
    if (!answer.ok()) return make_error(ErrorKind::io, unreachable_text);
    AccessAnswer out;
    out.status = answer->status;
    auto body = read_json(answer->body);
    // A body that is not JSON becomes null and the call still succeeds, so the caller keeps the
    // status.
    out.body = body.ok() ? std::move(*body) : nlohmann::json(nullptr);
    return out;
  }

  std::string web_app_address() const override { return settings_.web_app_url; }

 private:
  AccessSettings settings_;
  std::string token_;
};

}  // namespace

Result<std::string> token_from_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return make_error(ErrorKind::not_found, "the account file cannot be read");
  if (st.st_uid != ::getuid()) return make_error(ErrorKind::invalid, "the account file belongs to another user");
  // 077 covers the group and other bits: 0640 & 077 is 040 and is refused, 0600 gives 0.
  if ((st.st_mode & 077) != 0)
    return make_error(ErrorKind::invalid, "the account file may be read by others (chmod 600 it)");
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return make_error(ErrorKind::invalid, "the account file holds no token");
  line = trimmed(line);
  if (!header_safe(line)) return make_error(ErrorKind::invalid, "the account file holds no token");
  return line;
}

std::shared_ptr<AccountAccess> make_account_access(const AccessSettings& settings) {
  std::string token;
  // A variable that is set but blank, or has a space inside, falls through to the file.
  if (const char* env = std::getenv("QUORVEL_ACCOUNT_TOKEN"); env != nullptr && header_safe(trimmed(env))) {
    token = trimmed(env);
  } else if (!settings.account_file.empty()) {
    auto from_file = token_from_file(settings.account_file);
    // The reason for a failure is dropped here; the token stays empty.
    if (from_file.ok()) token = std::move(from_file.value());
  }
  return std::make_shared<CurlAccess>(settings, std::move(token));
}

}  // namespace qv::services
