// The layers a saved look becomes, and the seam through which the look
// state conversion (look state -> layers and notes, layers -> layers text)
// is plugged into the saved-looks list. Until a conversion is installed,
// every look state gives no layers, so no saved look is listed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::looks {

struct Layer {
  std::string id;         // effect id
  std::string look;       // "house" or a look id of the effect
  nlohmann::json mix;     // the normalised mix object
  std::map<std::string, nlohmann::json> values;  // control key -> value
  bool enabled = true;
};

struct LayersAndNotes {
  std::vector<Layer> layers;
  std::vector<std::string> notes;
};

struct Conversion {
  // Never fails; unreadable states give no layers.
  std::function<LayersAndNotes(const nlohmann::json& state)> layers_from_state;
  std::function<std::string(const std::vector<Layer>&, const std::vector<std::string>&)> layers_text;
};

// Installs the conversion for the whole process; any thread.
void set_conversion(Conversion conversion);
Conversion conversion();

}  // namespace qv::looks
