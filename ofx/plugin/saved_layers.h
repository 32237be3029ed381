// Reading the layers text of a saved look (as the account services write it)
// into plain layer records and the look's note. Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvofx {

struct SavedLayer {
  std::string effect, look, blend, appears;
  bool enabled = true;
  double opacity = 1;     // 0..1
  double softness = 0.25;  // 0..1
  std::vector<std::pair<std::string, std::string>> values;  // control key and value text, in order
};

// "L" lines start a layer, "V" lines add a value to the last one, "N" lines
// are appended to `note` (after a blank when it is not empty). Opacity and
// softness are held to 0..1; one that is no finite number takes its default.
std::vector<SavedLayer> read_saved_layers(const std::string& text, std::string& note);

// Appends `sentence` to `note`, after a blank when the note is not empty.
void add_sentence(std::string& note, const std::string& sentence);

}  // namespace qvofx
