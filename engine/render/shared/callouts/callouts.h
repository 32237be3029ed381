// Zoom call-outs of the CCTV look: boxes of the picture shown enlarged in
// other boxes. The effect draws them and the host draws their HUD (frames,
// leaders, labels), both from the same resolution of the step's entries.
//
// Boxes are x, y, width, height; fractions of the picture or pixels as each
// member says. Pure functions; any thread; nothing here fails.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::callouts {

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

struct Resolved {
  const nlohmann::json* entry = nullptr;  // points into the entries given
  uint32_t index = 0;                     // place among the kept entries
  Box src_fraction;                       // source box, fractions of the picture
  Box src;                                // source box in pixels
  Box dst;                                // destination box in pixels
  bool face = false;                      // the source follows the detected face
};

// A member read as a number the script way; a value that is not finite is 0.
double coerce(const nlohmann::json* value);

// The same, except that an array counts as no number (0) whatever it holds:
// the HUD picture's reading.
double coerce_flat(const nlohmann::json* value);

using Reader = double (*)(const nlohmann::json*);

// The three built-in call-outs ("subject" follows the face).
const nlohmann::json& default_callouts();

// The entries of a "callouts" value: the defaults for null or nothing, the
// elements of an array, else none. Points into `value` or the defaults.
const nlohmann::json* entries_of(const nlohmann::json* value);

// The detected face when "autoDetectFace" is truthy and "detectedFace" is an
// object or an array; else nothing.
const nlohmann::json* face_of(const nlohmann::json* auto_detect, const nlohmann::json* detected_face);

// Keeps the entries that are objects or arrays, numbers them from 0 and
// reads their boxes; an entry of "kind" "face" follows `face` when there is
// one. `entries` null or not an array gives none. Members, the face's
// included, are read with `read`.
std::vector<Resolved> resolve(const nlohmann::json* entries, const nlohmann::json* face, double width,
                              double height, Reader read = coerce);

}  // namespace qv::callouts
