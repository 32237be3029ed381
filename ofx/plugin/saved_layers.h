// Reading the layers text of a saved look (as the account services write it)
// into plain layer records and the look's note, and choosing what a plug-in
// build takes of them. Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tables/effect_tables.h"

namespace qvofx {

struct SavedLayer {
  std::string effect, look, blend, appears;
  bool enabled = true;
  double opacity = 1;     // 0..1
  double softness = 0.25;  // 0..1
  std::vector<std::pair<std::string, std::string>> values;  // control key and value text, in order
};

// "L" lines start a layer, "V" lines add a value to the last one, "N" lines
// are appended to `note` (after a blank when it is not empty); with
// `drop_only_notes`, notes beginning "Only " (the account's word on layers
// a four-layer limit leaves out) are not. Opacity and softness are held to
// 0..1; one that is no finite number takes its default.
std::vector<SavedLayer> read_saved_layers(const std::string& text, std::string& note, bool drop_only_notes = false);

// Appends `sentence` to `note`, after a blank when the note is not empty.
void add_sentence(std::string& note, const std::string& sentence);

// Labels joined with ", " and a last " and ".
std::string joined(const std::vector<std::string>& labels);

// Which plug-in build reads the saved look.
enum class SavedReader { kLayers, kSingle, kSparkField };

// A saved layer a build applies: the record's index and its effect's row.
struct SavedPick {
  size_t record;
  int effect;
};

// The layers the build applies, in order (at most `layers`), with the
// sentences on what it leaves out appended to `note`: effects of their own
// plug-in, layers beyond the build's count, and (Spark Field) effects of
// the single-effect plug-in by the tables' `elsewhere` rows.
std::vector<SavedPick> choose_saved_layers(const std::vector<SavedLayer>& records, const qvspec::Tables& tables,
                                           SavedReader reader, int layers, std::string& note);

}  // namespace qvofx
