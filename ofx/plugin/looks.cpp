// Saved looks: the "myLooks" menu and the "looksLine" status kept in step
// with the account services, a picked look's layers text put on the layers,
// and the studio link of the current layers. Main thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "glue/browser.h"
#include "plugin/quorvel.h"
#include "plugin/saved_layers.h"
#include "plugin/services/services_api.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

// The largest layers text read of one saved look.
constexpr size_t kLayersBytes = 1048576;

// Whether a layers text names a Spark Field layer.
bool holds_spark_field(const char* text) {
  for (const char* line = text; *line;) {
    if (std::strncmp(line, "L\tsparkField\t", 13) == 0) return true;
    const char* next = std::strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  return false;
}

SavedReader reader_of(const Build& b) {
  if (b.spark_field()) return SavedReader::kSparkField;
  return b.layers() == 1 ? SavedReader::kSingle : SavedReader::kLayers;
}

// The layers text of saved look `index` into `buffer`; false when it does
// not read. A text that fills the buffer may have been cut, so it counts as
// not read rather than being applied in part.
bool read_look_layers(int32_t index, std::vector<char>& buffer) {
  buffer.assign(kLayersBytes, '\0');
  if (qv_looks_layers(index, buffer.data(), buffer.size()) < 1) return false;
  return std::memchr(buffer.data(), '\0', buffer.size() - 1) != nullptr;
}

}  // namespace

void Quorvel::refresh_looks() {
  if (looks_message_ == "Updating..." && qv_looks_busy() == 0) looks_message_.clear();
  char state[512] = {};
  int32_t count = qv_looks_state(state, sizeof state);
  if (count < 0 && state[0] == '\0') {
    qv_looks_refresh();
    std::memset(state, 0, sizeof state);
    count = qv_looks_state(state, sizeof state);
  }
  const bool spark = build_.spark_field();
  std::vector<std::string> names;
  std::vector<int32_t> indices;
  std::vector<char> layers;
  for (int32_t i = 0; i < count; ++i) {
    char name[256] = {};
    if (qv_looks_name(i, name, sizeof name) != 0) continue;
    // Spark Field offers only the looks with a Spark Field layer.
    if (spark && (!read_look_layers(i, layers) || !holds_spark_field(layers.data()))) continue;
    names.push_back(name);
    indices.push_back(i);
  }
  look_indices_ = indices;
  Param menu = fetch("myLooks");
  // The menu is rebuilt when the names change, and once the first list is
  // read even when it holds none.
  if (names != look_names_ || (count >= 0 && !looks_listed_)) {
    looks_listed_ = count >= 0;
    const std::string none = spark ? std::string("No ") + "Spark Field" + " looks yet" : "No saved looks yet";
    std::vector<std::string> options{names.empty() ? none : "Pick a saved look"};
    options.insert(options.end(), names.begin(), names.end());
    set_options(menu, options);
    set_number_if(menu, 0);
    look_names_ = names;
  }
  std::string line = looks_message_;
  if (line.empty()) line = state;
  if (line.empty() && names.size() == 1) line = "1 saved look to pick from.";
  if (line.empty() && names.size() > 1) line = std::to_string(names.size()) + " saved looks to pick from.";
  if (line.empty() && spark && count >= 1) line = std::string("No saved looks with ") + "Spark Field" + " yet.";
  Param status = fetch("looksLine");
  set_text_if(status, line);
  if (!clip_rate().first) set_label(status, line.empty() ? " " : line);
  set_hidden(status, line.empty());
}

void Quorvel::apply_saved_layer(int n, int e, const SavedLayer& in) {
  const qvspec::Tables& t = build_.tables();
  const qvspec::Effect& fx = build_.effect(e);
  fetch(L(n, "fx")).set_number(e + 1);
  apply_effect(n, e);
  int look = 0;
  for (uint64_t l = 0; l < fx.lookCount; ++l) {
    if (in.look == fx.looks[l].id) look = static_cast<int>(l);
  }
  fetch(L(n, "look")).set_number(look);
  apply_look(n, e, look);
  for (const auto& [key, value] : in.values) {
    int i = -1;
    for (uint64_t c = 0; c < fx.controlCount && i < 0; ++c) {
      if (key == fx.controls[c].key) i = static_cast<int>(c);
    }
    if (i < 0) continue;
    const qvspec::Control& c = fx.controls[i];
    Param p = slot_param(n, fx.slot[i]);
    switch (c.kind) {
      case qvspec::kNumber: {
        double x = std::atof(value.c_str());
        if (!std::isfinite(x)) x = c.defaultValue;
        // A saved number outside the control's range would put the slider out of it.
        if (c.min <= c.max) x = std::clamp(x, c.min, c.max);
        p.set_number(x);
        break;
      }
      case qvspec::kChoice: {
        int option = -1;
        for (uint64_t o = 0; o < c.optionCount; ++o) {
          if (value == c.options[o].value) option = static_cast<int>(o);
        }
        const qvspec::Look& own = fx.looks[look];
        if (option < 0 && own.texts && own.texts[i] && value == own.texts[i] && own.values[i] >= 0) {
          option = static_cast<int>(own.values[i]);
        }
        if (option >= 0) p.set_number(option);
        break;
      }
      case qvspec::kCheck:
        p.set_number(value == "true" || value == "1" ? 1 : 0);
        break;
      case qvspec::kColour: {
        if (value.size() != 7 || value[0] != '#') break;
        char* end = nullptr;
        const long v = std::strtol(value.c_str() + 1, &end, 16);
        if (*end != '\0') break;
        p.set_rgb({((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0});
        break;
      }
      default:
        p.set_text(value);
        break;
    }
    mark_custom(n, e, i);
  }
  show_cards(n, e);
  fetch(L(n, "on")).set_number(in.enabled ? 1 : 0);
  int blend = 0;
  for (size_t b = 0; b < t.blendCount; ++b) {
    if (in.blend == t.blend[b].key) blend = static_cast<int>(b);
  }
  const int appears = in.appears == "highlights" ? 1
                      : in.appears == "midtones" ? 2
                      : in.appears == "shadows"  ? 3
                      : in.appears == "edges"    ? 4
                                                 : 0;
  for (const char* name : {"strength", "softness"}) {
    Param p = fetch(L(n, name));
    if (p.key_count() > 0) p.delete_all_keys();
  }
  fetch(L(n, "blend")).set_number(blend);
  fetch(L(n, "strength")).set_number(in.opacity * 100);
  fetch(L(n, "appears")).set_number(appears);
  fetch(L(n, "softness")).set_number(in.softness * 100);
  write_ids(n);
}

int Quorvel::put_layers(const std::string& text, std::string& note) {
  const SavedReader reader = reader_of(build_);
  const std::vector<SavedLayer> records = read_saved_layers(text, note, reader != SavedReader::kLayers);
  const std::vector<SavedPick> picks = choose_saved_layers(records, build_.tables(), reader, build_.layers(), note);
  if (picks.empty()) return 0;

  EditBlock block(this, "Apply saved look");
  for (size_t k = 0; k < picks.size(); ++k) {
    apply_saved_layer(static_cast<int>(k) + 1, picks[k].effect, records[picks[k].record]);
  }
  const int filled = static_cast<int>(picks.size());
  for (int n = filled + 1; n <= build_.layers(); ++n) {
    if (effect_of(n, now()) < 0) continue;
    fetch(L(n, "fx")).set_number(0);
    apply_effect(n, -1);
  }
  fetch("layerCount").set_number(filled);
  return filled;
}

void Quorvel::pick_look(int entry) {
  const int index = static_cast<size_t>(entry) <= look_indices_.size() ? look_indices_[entry - 1] : entry - 1;
  char name[256] = {};
  qv_looks_name(index, name, sizeof name);
  std::vector<char> layers;
  if (!read_look_layers(index, layers)) {
    looks_message_ = "That look could not be read. Update the list and try again.";
  } else {
    std::string note;
    const int filled = put_layers(layers.data(), note);
    if (panel_of() > layer_count()) {
      show_layer(1);
      set_number_if(fetch("sndLayer"), 0);
    }
    const char* put_where = build_.layers() == 1 ? " here." : " on the layers.";
    looks_message_ = filled > 0 ? "Put " + std::string(name) + put_where : "Nothing of " + std::string(name) +
                                                                               " fits here.";
    if (!note.empty()) looks_message_ += " " + note;
  }
  fetch("myLooks").set_number(0);
  refresh_all();
}

std::string Quorvel::link_stack() {
  bool any = false;
  const std::string stack = stack_at(now(), 1, any, nullptr, -1, false);
  nlohmann::json j = nlohmann::json::parse(stack, nullptr, false);
  if (j.is_discarded()) return stack;
  // The song's analysis file is a path on this machine; it must not go into
  // a web address.
  if (j.contains("sound") && j["sound"].is_object()) j["sound"].erase("analysisPath");
  // Without the analysis the link goes without the song; the background job
  // reads it for the next time instead of this thread.
  if (!j.contains("sound") && !fetch("songPath").text().empty()) refresh_song(true);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Quorvel::edit_in_quorvel() {
  const std::string stack = link_stack();
  std::vector<char> link(1048576, '\0');
  if (qv_looks_link(stack.c_str(), link.data(), link.size()) != 0) {
    looks_message_ = link.data();
  } else {
    QvOpenUrl(link.data());
    looks_message_ = "Opened in Quorvel as a new project. Save the look there, then pick it in Your looks.";
    qv_looks_refresh();
  }
  refresh_looks();
}

}  // namespace qvofx
