/*
 * Fetches the account's saved looks page by page, turns them into layers and notes, and keeps them
 * in one process-wide list that C callers read by index. A refresh marks the list busy, then does
 * the network work on a detached thread and takes the list lock only to store the outcome. Each
 * refresh carries the generation it began under, and forgetting the list raises that number, so a
 * late answer is dropped. The conversion functions have their own lock and must be set before a
 * refresh can yield any looks.
 */
#include "plugin/services/looks_list.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "plugin/services/account_access.h"
#include "plugin/services/service_config.h"
#include "plugin/services/services_api.h"
#include "plugin/services/text_out.h"

namespace qv::looks {
namespace {

struct List {
  std::vector<Saved> looks;
  std::string status;
  // Raised only by forget(); a worker may write its result only while this still equals the number
  // it started with.
  uint64_t generation = 0;
  bool busy = false;
  bool loaded = false;
};

std::mutex& list_mutex() {
  static std::mutex m;
  return m;
}
List& list() {
  static List l;
  return l;
}

// The mutex is not recursive, so f must not reach with_list again, even through a conversion
// callback; that would deadlock.
template <class F>
auto with_list(F&& f) {
  std::lock_guard<std::mutex> lock(list_mutex());
  return f(list());
}

std::mutex& conversion_mutex() {
  static std::mutex m;
  return m;
}
Conversion& stored_conversion() {
  static Conversion c;
  return c;
}

// Sort key: a missing, non-integer or too large value counts as 0, so 9223372036854775808 sorts as
// 0 instead of wrapping negative.
int64_t updated_at(const nlohmann::json& item) {
  const nlohmann::json& v = services::member(item, "updatedAt");
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
  }
  return v.is_number_integer() ? v.get<int64_t>() : 0;
}

std::string name_of_item(const nlohmann::json& item) {
  const nlohmann::json& v = services::member(item, "name");
  std::string name;
  if (v.is_string()) {
    const std::string raw = v.get<std::string>();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t a = 0, b = raw.size();
    while (a < b && blank(raw[a])) ++a;
    while (b > a && blank(raw[b - 1])) --b;
    // Server text for a menu: no control characters.
    name = services::display_text(raw.substr(a, b - a), SIZE_MAX);
  }
  // Tested after trimming and cleaning, so a name of three spaces also becomes "Untitled".
  if (name.empty()) name = "Untitled";
  return services::display_text(name, 80);
}

}  // namespace

void set_conversion(Conversion c) {
  std::lock_guard<std::mutex> lock(conversion_mutex());
  stored_conversion() = std::move(c);
}

Conversion conversion() {
  std::lock_guard<std::mutex> lock(conversion_mutex());
  return stored_conversion();
}

// Any failed request discards the pages already gathered and returns only the error.
Result<std::vector<nlohmann::json>> fetch_items() {
  const auto config = services::config();
  if (!config || !config->access) return make_error(ErrorKind::invalid, services::signed_out_text);
  services::AccountAccess& access = *config->access;
  std::vector<nlohmann::json> items;
  int64_t since = 0;
  int requests = 0;
  for (;;) {
    auto answer = access.get("/presets?since=" + std::to_string(since) + "&limit=" + std::to_string(page_limit));
    if (!answer.ok()) return answer.error();
    const nlohmann::json& body = answer->body;
    if (answer->status == 401) return make_error(ErrorKind::invalid, sign_in_again_text);
    if (answer->status != 200) {
      const nlohmann::json& message = services::member(services::member(body, "error"), "message");
      if (message.is_string())
        return make_error(ErrorKind::io, services::display_text(message.get<std::string>(), max_message_chars));
      return make_error(ErrorKind::io, unreadable_text);
    }
    const nlohmann::json& page = services::member(body, "items");
    if (page.is_array())
      for (const auto& item : page) items.push_back(item);
    const nlohmann::json& next_value = services::member(body, "nextSince");
    int64_t next = since;
    if (next_value.is_number_integer() && !next_value.is_number_unsigned())
      next = next_value.get<int64_t>();
    else if (next_value.is_number_unsigned() && next_value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
      next = static_cast<int64_t>(next_value.get<uint64_t>());
    // The cursor must strictly advance: after since=0, a nextSince of 50 leads to since=50, but a
    // second 50 ends the loop instead of fetching the same page forever.
    if (services::member(body, "hasMore") == true && next > since) {
      since = next;
      // Reaching the request cap counts as success with the items gathered so far.
      if (++requests == max_requests) return items;
      continue;
    }
    return items;
  }
}

std::vector<Saved> saved_from(const std::vector<nlohmann::json>& items) {
  // These pointers refer into items, which must stay unchanged until the loop below ends.
  std::vector<const nlohmann::json*> kept;
  for (const auto& item : items) {
    const nlohmann::json& deleted = services::member(item, "deletedAt");
    if (deleted.is_null() && services::member(item, "state").is_object()) kept.push_back(&item);
  }
  // Newest first; the stable sort keeps equal times in fetch order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const nlohmann::json* a, const nlohmann::json* b) { return updated_at(*a) > updated_at(*b); });
  const Conversion c = conversion();
  std::vector<Saved> out;
  for (const nlohmann::json* item : kept) {
    if (!c.layers_from_state) continue;
    LayersAndNotes converted = c.layers_from_state((*item)["state"]);
    if (converted.layers.empty()) continue;
    out.push_back({name_of_item(*item), std::move(converted.layers), std::move(converted.notes)});
  }
  return out;
}

void refresh(uint64_t generation) {
  auto outcome = fetch_items();
  with_list([&](List& l) {
    // After forget() this result belongs to a discarded list, and busy may now belong to a newer
    // refresh, so neither is touched.
    if (l.generation != generation) return;
    l.busy = false;
    if (outcome.ok()) {
      l.looks = saved_from(outcome.value());
      l.loaded = true;
      l.status = l.looks.empty() ? none_text : "";
    } else {
      // Earlier looks and the loaded flag stay, so a failed refresh still leaves the old list
      // usable beside the error.
      l.status = outcome.message();
    }
  });
  // Raised after the lock is released, so a listener that reads the list does not block on it.
  services::raise_change();
}

void forget() {
  with_list([](List& l) {
    l.looks.clear();
    l.status.clear();
    l.busy = false;
    l.loaded = false;
    // With busy cleared, a new refresh can start at once; a worker begun at generation 3 finds 4
    // and drops its result.
    ++l.generation;
  });
}

}  // namespace qv::looks

using qv::looks::List;

extern "C" void qv_looks_refresh(void) {
  try {
    uint64_t generation = 0;
    const bool begun = qv::looks::with_list([&](List& l) {
      // Test and set share one lock, so two callers cannot both start a worker.
      if (l.busy) return false;
      l.busy = true;
      generation = l.generation;
      return true;
    });
    if (!begun) return;
    qv::services::raise_change();
    try {
      std::thread([generation] {
        // An exception leaving a thread function would terminate the process.
        try {
          qv::looks::refresh(generation);
        } catch (...) {
          qv::looks::with_list([&](List& l) {
            if (l.generation == generation) {
              l.busy = false;
              l.status = qv::looks::unreadable_text;
            }
          });
        }
      }).detach();
    } catch (...) {
      // Starting a thread can throw; were busy left set, later refreshes would return early until
      // forget().
      qv::looks::with_list([&](List& l) {
        if (l.generation == generation) l.busy = false;
      });
    }
  } catch (...) {
  }
}

extern "C" int32_t qv_looks_busy(void) {
  try {
    return qv::looks::with_list([](List& l) { return l.busy ? 1 : 0; });
  } catch (...) {
    return 0;
  }
}

// Returns -1 until a load has succeeded, then the count, where 0 means loaded but empty. While
// busy, the count is still that of the previous load.
extern "C" int32_t qv_looks_state(char* buf, size_t cap) {
  try {
    return qv::looks::with_list([&](List& l) {
      qv::services::copy_out(buf, cap, l.busy ? std::string(qv::looks::reading_text) : l.status);
      return l.loaded ? static_cast<int32_t>(l.looks.size()) : -1;
    });
  } catch (...) {
    return -1;
  }
}

// An index holds only for the current list; a refresh may reorder or shorten it.
extern "C" int32_t qv_looks_name(int32_t index, char* buf, size_t cap) {
  try {
    return qv::looks::with_list([&](List& l) {
      if (index < 0 || static_cast<size_t>(index) >= l.looks.size()) return -1;
      qv::services::copy_out(buf, cap, l.looks[static_cast<size_t>(index)].name);
      return 0;
    });
  } catch (...) {
    return -1;
  }
}

extern "C" int32_t qv_looks_layers(int32_t index, char* buf, size_t cap) {
  try {
    // Copied before the list lock is taken, so the two locks are not nested here.
    const qv::looks::Conversion c = qv::looks::conversion();
    return qv::looks::with_list([&](List& l) {
      if (index < 0 || static_cast<size_t>(index) >= l.looks.size() || !c.layers_text) return -1;
      const qv::looks::Saved& saved = l.looks[static_cast<size_t>(index)];
      const std::string text = c.layers_text(saved.layers, saved.notes);
      // Needs room for the terminator: 10 characters require a cap of 11. The check applies even
      // when buf is null, and text that does not fit is refused, not cut.
      if (text.size() >= cap) return -1;
      if (buf != nullptr) {
        std::copy(text.begin(), text.end(), buf);
        buf[text.size()] = '\0';
      }
      return static_cast<int32_t>(saved.layers.size());
    });
  } catch (...) {
    return -1;
  }
}
