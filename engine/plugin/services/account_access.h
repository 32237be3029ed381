// The account access on Linux: a bearer token read once, at start, from
// QUORVEL_ACCOUNT_TOKEN or from an owner-only settings file (see
// services_api.h). It stands in for the product's OS credential store. The
// token is held in memory only and sent only in the "Authorization" header
// of GETs to the web service; failure texts never carry it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "plugin/services/service_config.h"

namespace qv::services {

struct AccessSettings {
  std::string service_url;
  std::string web_app_url;
  std::string account_file;  // empty: no file
  std::string version;
  int64_t timeout_ms = default_timeout_ms;
};

// The token of a settings file: its first line, trimmed. Fails when the
// file is not a regular file of this user, when its group or others may
// read or write it, or when it holds no token.
Result<std::string> token_from_file(const std::filesystem::path& path);

std::shared_ptr<AccountAccess> make_account_access(const AccessSettings& settings);

// Failure text of a GET without a token.
inline constexpr const char* signed_out_text = "Sign in to Quorvel to see your looks.";
// Failure text of a GET that got no answer.
inline constexpr const char* unreachable_text = "Quorvel could not be reached. Check the connection and try again.";

}  // namespace qv::services
