// The dithered text effect's parameters: its key list, the readers that
// choose between the classic program and the letters engine and feed both
// (phrase, letters record, switch, dither block, style, tone row, dither
// motion), the glyph-atlas and host-picture requests, and the packing of the
// `DitherTextParams` and `LettersParams` blocks.
//
// Every reader takes a `params::Get`, so the step's `Params` and a plain JSON
// parameter object read alike. Computed in f64; the block writers narrow to
// f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/dithertext/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::dithertext {

inline constexpr std::string_view effect_id = "dithertext";
inline constexpr std::string_view default_phrase = "AHUNGRYDOGBELIEVESINNOTHINGBUTMEAT";
inline constexpr std::string_view default_font = "JetBrains Mono, SFMono-Regular, Consolas, monospace";
inline constexpr std::array<std::string_view, 5> letter_tones = {"whole", "fill", "screen", "states", "strikes"};

// "text" as script text without white space; the default phrase when it is
// absent or null, a single space when nothing is left.
std::string resolve_phrase(const params::Get& params);

// Positions of the host pictures in the request list.
struct RequestSlots {
  std::optional<size_t> screen;
  size_t info = 0;
  std::optional<size_t> mask;
  size_t noise = 1;
};

// The letters engine's reading of a step.
struct Letters {
  std::string phrase;
  std::string second;  // "altText" without white space; may be empty
  std::string font_family;
  std::string hidden;  // "hiddenText" trimmed; may be empty
  std::optional<std::string> mask_text;
  std::string tone = "whole";
  std::string shape = "square";
  bool headline = false;

  static Letters of(const params::Get& params);

  // Every character of the phrase, then of the second phrase.
  std::vector<std::string> glyphs() const;
  // Index of the tone in `letter_tones`.
  double tone_code() const;
  // The host-picture requests for an output of `size`: "dithertext.screen"
  // (screen tone only), "dithertext.info", "dithertext.mask" (with a mask
  // text) and "dithertext.noise". The phrase length is counted in
  // characters, as the atlas holds one glyph a character.
  std::vector<nlohmann::json> requests(Size size) const;
  RequestSlots slots() const;
};

bool letters_engine_on(const params::Get& params);

// The dither block in output pixels and in document pixels (a whole number
// 1 .. 32).
struct DitherPixel {
  double output = 1;
  double document = 1;
};
DitherPixel dither_pixel(const params::Get& params, double pixel_scale);

double dither_style(const params::Get& params);

// Brightness, contrast in percent, gamma, text threshold.
std::array<double, 4> tone_row(const params::Get& params);

blocks::DitherMotionParams dither_motion_block(const params::Get& params, bool loop_on, double time_s,
                                               double loop_s);

// The glyph-atlas request: the phrase's characters, and the second
// phrase's after them when the letters engine is on.
nlohmann::json atlas_request(const params::Get& params);
std::vector<std::string> atlas_glyphs(const params::Get& params);

// Cell size in document pixels: "cellSize" / pixel scale clamped to
// 1 .. 400 (1 when not finite).
double cell_document(const params::Get& params, double pixel_scale);
// Cells along an axis of `extent` pixels for cells of `cell` pixels.
double grid_count(double extent, double cell, double pixel_scale);

using qv::AtlasGrid;

// Frame values both programs share.
struct FrameClock {
  motion::LoopClock loop;
  double time_s = 0;
  double swap_ticks = 0;
  double blink_ticks = 0;
};
FrameClock frame_clock(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s);

blocks::DitherTextParams pack_classic(const params::Get& params, Size output, const AtlasGrid& atlas,
                                      const FrameClock& clock, double moves_edge);

// The glyph region of the info picture's head: u0, v0, width, height.
using Region = std::array<double, 4>;

blocks::LettersParams pack_letters(const params::Get& params, Size output, const AtlasGrid& atlas,
                                   const FrameClock& clock, const Region& region, double screen_n);

}  // namespace qv::fx::dithertext
