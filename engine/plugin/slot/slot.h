// The document level of a slot: the "doc" object of a slot document read into
// a `Doc`, the colour reader `paper`, and the small helpers the engine's slot
// reader and frame paths share (colour lists, reaction pointers, the clip
// frame list).
//
// Nothing here fails: every unusable value falls back to its default. Plain
// values and pure functions; any thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/song/song.h"

namespace qv {

// "#0A0A0A" in linear light: 10 / 255 / 12.92 per channel, alpha 1.
inline constexpr double default_background_channel = 0.003035269835488375;

struct Doc {
  std::array<double, 4> background = {default_background_channel, default_background_channel,
                                      default_background_channel, 1.0};  // linear RGBA
  bool transparent = false;
  bool tone_enabled = true;
  double exposure = 0;
  double lift = 0;
  double contrast = 1;
  double saturation = 1;
  double loop_seconds = 6;
  double light = 1;         // gain of the finished picture; applied as max(light, 0)
  double render_scale = 1;  // factor on every pixel-measured parameter
  std::optional<Sound> sound;

  // The default document: what a new engine and a new slot start with (the
  // same as a default-constructed Doc).
  static Doc default_doc() { return Doc{}; }

  // Every member by name in declaration order, numbers in shortest
  // round-trip form, the sound by its key; equal texts mean equal documents.
  std::string text() const;
};

// The "doc" value (an empty object when the slot document has none) over the
// defaults; the sound stays absent.
Doc doc_from(const nlohmann::json& doc);

// A colour value as linear RGBA: "#rrggbb"/"#rgb" texts (white space around,
// any number of leading "#") decoded from sRGB with alpha 1, or an array of
// at least three linear numbers [r, g, b, a?]; anything else "#0A0A0A".
std::array<double, 4> paper(const nlohmann::json& value);

// Unicode White_Space.
bool is_white_space(char32_t c);

// A colour-list text cut at commas and white space, empty pieces dropped.
std::vector<std::string> split_colour_list(std::string_view text);

// The JSON pointer of a reaction path's segments after the first: each
// segment escaped ("~" as "~0", then "/" as "~1") and prefixed with "/".
// No segments give the empty pointer, the whole part.
std::string reaction_pointer(std::span<const std::string> segments);

// The clip frame shown at step time t: floor(max(t, 0) * fps + 1e-6),
// saturated to the u64 range (NaN gives 0).
uint64_t clip_frame_index(double t, double fps);

// Stores a fetched clip frame under `index`: pairs with that index leave the
// list (their pictures released), the others keep their order, the new pair
// goes last.
template <class Picture>
void store_clip_frame(std::vector<std::pair<uint64_t, Picture>>& frames, uint64_t index, Picture picture) {
  std::erase_if(frames, [index](const auto& pair) { return pair.first == index; });
  frames.emplace_back(index, std::move(picture));
}

}  // namespace qv
