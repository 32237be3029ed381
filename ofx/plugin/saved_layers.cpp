/*
 * Turns saved look text into layers this plug-in can show. read_saved_layers parses tab-separated
 * lines into records and collects stored notes; choose_saved_layers then matches the records
 * against the effect tables, in order, until the layer limit is reached. Both append to the same
 * note, which ends up telling the user what was left out and where to find it. Picks refer to
 * records by index, so the record list must stay unchanged while they are in use.
 */
#include "plugin/saved_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound/json_text.h"

namespace qvofx {
namespace {

using qvsound::split;

// Works in one pass from the left, so an escaped backslash followed by n gives a backslash and an
// n, not a line break. A lone backslash at the end is kept.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// A mix number: text that is no number reads as 0, one that is not finite
// ("nan", "inf") takes the default.
double unit_or(const std::string& text, double fallback) {
  // "0.4" gives 0.4, "7" is clamped to 1, "abc" gives 0 and "nan" the fallback.
  const double v = std::atof(text.c_str());
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
}

int row_of(const qvspec::Tables& t, const std::string& key) {
  for (size_t e = 0; e < t.effectCount; ++e) {
    if (key == t.effects[e].key) return static_cast<int>(e);
  }
  return -1;
}

// The label of an effect the tables leave to another plug-in, or null.
const char* elsewhere_label(const qvspec::Tables& t, const std::string& key) {
  for (size_t e = 0; e < t.elsewhereCount; ++e) {
    if (key == t.elsewhere[e].key) return t.elsewhere[e].label;
  }
  return nullptr;
}

void add_once(std::vector<std::string>& list, const std::string& label) {
  if (std::find(list.begin(), list.end(), label) == list.end()) list.push_back(label);
}

}  // namespace

void add_sentence(std::string& note, const std::string& sentence) {
  if (!note.empty()) note += " ";
  note += sentence;
}

// One label stands alone, two give "A and B", three give "A, B and C".
std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += i + 1 == labels.size() ? " and " : ", ";
    out += labels[i];
  }
  return out;
}

std::vector<SavedLayer> read_saved_layers(const std::string& text, std::string& note, bool drop_only_notes) {
  std::vector<SavedLayer> records;
  for (const std::string& line : split(text, '\n')) {
    const std::vector<std::string> f = split(line, '\t');
    // Lines with too few fields or an unknown first letter are skipped, and extra fields are
    // ignored.
    if (f[0] == "L" && f.size() >= 8) {
      SavedLayer in;
      in.effect = f[1];
      in.look = f[2];
      in.enabled = f[3] != "0";
      in.blend = f[4];
      in.opacity = unit_or(f[5], SavedLayer{}.opacity);
      in.appears = f[6];
      in.softness = unit_or(f[7], SavedLayer{}.softness);
      records.push_back(in);
    } else if (f[0] == "V" && f.size() >= 3 && !records.empty()) {
      // Values belong to the latest L line, so their order in the text matters. Unescaping happens
      // after both splits, so a tab or line break inside a value cannot break the record apart.
      records.back().values.emplace_back(f[1], unescape(f[2]));
    } else if (f[0] == "N" && f.size() >= 2) {
      // Such notes describe the limit of whoever saved the look; choose_saved_layers writes its
      // own for this reader.
      if (drop_only_notes && f[1].compare(0, 5, "Only ") == 0) continue;
      add_sentence(note, unescape(f[1]));
    }
  }
  return records;
}

// A layer takes the first branch that fits: picked, known but over the limit, listed under another
// plug-in, or Spark Field. An effect that matches none is dropped without a note.
std::vector<SavedPick> choose_saved_layers(const std::vector<SavedLayer>& records, const qvspec::Tables& tables,
                                           SavedReader reader, int layers, std::string& note) {
  std::vector<SavedPick> picks;
  std::vector<std::string> own_plugin, left_out, elsewhere;
  int spare = 0;  // Spark Field layers after the first
  for (size_t r = 0; r < records.size(); ++r) {
    const std::string& key = records[r].effect;
    const int e = row_of(tables, key);
    if (e >= 0 && static_cast<int>(picks.size()) < layers) {
      // Keeps the record's index beside its table row, as skipped records make the two lists
      // differ.
      picks.push_back({r, e});
    } else if (e >= 0) {
      if (reader == SavedReader::kSparkField) {
        ++spare;
      } else {
        left_out.push_back(tables.effects[e].label);
      }
    } else if (const char* label = elsewhere_label(tables, key)) {
      add_once(elsewhere, label);
    } else if (key == "sparkField" && reader != SavedReader::kSparkField) {
      add_once(own_plugin, "Quorvel Spark Field");
    }
  }
  if (!own_plugin.empty()) {
    add_sentence(note, joined(own_plugin) +
                           (own_plugin.size() == 1
                                ? " is an effect of its own here: add " + own_plugin.back() + " to the clip for it."
                                : std::string(" are effects of their own here: add each to the clip for them.")));
  }
  if (!elsewhere.empty()) {
    add_sentence(note, joined(elsewhere) + (elsewhere.size() == 1
                                                ? " is a layer of Quorvel: add Quorvel to the clip for it."
                                                : " are layers of Quorvel: add Quorvel to the clip for them."));
  }
  if (spare > 0) {
    // One spare layer reads "second is left out", three read "other 3 are left out".
    add_sentence(note, std::string("Only one ") + "Spark Field" + " fits here, so the look's " +
                           (spare == 1 ? std::string("second is left out.")
                                       : "other " + std::to_string(spare) + " are left out."));
  }
  if (!left_out.empty()) {
    if (reader == SavedReader::kSingle) {
      add_sentence(note, "Applied the first effect. Use Quorvel Layers for the full look.");
    } else {
      // The clamp keeps the index inside the four words; a limit of 2 picks "two".
      static const char* const kWords[] = {"one", "two", "three", "four"};
      add_sentence(note, std::string("Only ") + kWords[std::clamp(layers, 1, 4) - 1] + " layers fit here, so " +
                             joined(left_out) + (left_out.size() == 1 ? " is left out." : " are left out."));
    }
  }
  return picks;
}

}  // namespace qvofx
