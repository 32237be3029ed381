// The process-wide list of the looks saved in the user's account, filled by
// a background refresh that reads every page of "/presets" through the
// account access. Exported functions read it under one mutex; the refresh
// waits for the network without the mutex and stores its outcome only when
// the list was not forgotten meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/services/look_layers.h"

namespace qv::looks {

struct Saved {
  std::string name;  // at most 80 characters
  std::vector<Layer> layers;  // never empty
  std::vector<std::string> notes;
};

inline constexpr const char* reading_text = "Reading your looks.";
inline constexpr const char* sign_in_again_text = "Sign in again to see your looks.";
inline constexpr const char* unreadable_text = "Your looks could not be read. Try again later.";
inline constexpr const char* none_text =
    "No saved looks with an effect Quorvel for DaVinci Resolve has yet. Save one in Quorvel, then update the list.";

inline constexpr int64_t page_limit = 200;
inline constexpr int max_requests = 50;
// The service's own message is shown at most this long, controls dropped.
inline constexpr size_t max_message_chars = 200;

// Items of every page, or the failure text for the user.
Result<std::vector<nlohmann::json>> fetch_items();
// Kept, sorted and converted items.
std::vector<Saved> saved_from(const std::vector<nlohmann::json>& items);
// The refresh body for a list at `generation`; runs on the calling thread.
void refresh(uint64_t generation);
// Empties the list and invalidates a running refresh.
void forget();

}  // namespace qv::looks
