// The account services' configuration, clock, host application and the
// process-wide store that the start call fills.
//
// Nothing of the account services runs before the start call: until then
// `started()` is false and every report and counting step returns at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::services {

// One answer of the account access: the HTTP status and the body parsed as
// JSON (null when the body is not JSON).
struct AccessAnswer {
  uint16_t status = 0;
  nlohmann::json body;
};

// The account's authenticated access. `get` fails with a text for the user
// when no answer was received. Implementations must be safe from any thread
// and never put the credential into a failure text.
class AccountAccess {
 public:
  virtual ~AccountAccess() = default;
  // GET of `path` (beginning with "/") on the web service.
  virtual Result<AccessAnswer> get(const std::string& path) = 0;
  // The web studio's address; empty when none is configured.
  virtual std::string web_app_address() const = 0;
  // True while the access has not settled after start.
  virtual bool settling() const { return false; }
};

inline constexpr int64_t default_timeout_ms = 20000;

struct ServiceConfig {
  std::optional<int64_t> fixed_now_ms;
  std::string service_url;  // request address = service_url + path
  std::string update_url;   // complete address of the update record
  std::filesystem::path state_folder;
  std::string environment;  // word in the state file's name
  std::string version;      // e.g. "1.4.2"; may be empty
  std::shared_ptr<AccountAccess> access;  // may be null
  int64_t timeout_ms = default_timeout_ms;  // whole-exchange time-out

  bool settling() const { return access && access->settling(); }
};

// Milliseconds since the Unix epoch: the fixed clock when set, else the
// system clock (0 before the epoch).
int64_t now_ms(const ServiceConfig& config);
// The same clock for the stored configuration, without a lock or a copy
// (the render path reads it); the system clock before the first store.
int64_t now_ms();
int64_t day_of(int64_t ms);    // floor(ms / 86 400 000)
int64_t week_of(int64_t day);  // weeks start on Monday; 1970-01-01's is 0
int64_t month_of(int64_t day); // 12 * year + month - 1 (UTC)

// Compact JSON with sorted keys; invalid UTF-8 replaced.
std::string compact(const nlohmann::json& value);
// Whether `value` is a JSON integer equal to `n`.
bool int_equals(const nlohmann::json& value, int64_t n);
// value[key] when value is an object holding it, else null.
const nlohmann::json& member(const nlohmann::json& value, const char* key);

enum class Host { premiere, aftereffects, resolve, other };

const char* host_word(Host host);
// "adobe", "resolve", or null for other.
const char* family_word(Host host);
// Host named by an executable's file name.
Host host_of_name(const std::string& file_name);
// Host of the running executable (other when its path cannot be had).
Host host_here();

// Process-wide store. `store` replaces the configuration; `config` copies it
// out (nothing before the first store).
void store(ServiceConfig config);
std::optional<ServiceConfig> config();
bool started();
void set_started();
// Tests only: back to the state before the start call.
void reset_for_tests();

// Change notification of the account access: increments the change counter
// and calls the listener with its new value on the raising thread.
using ChangeListener = std::function<void(uint64_t)>;
void set_change_listener(ChangeListener listener);
void raise_change();
uint64_t change_count();

}  // namespace qv::services
