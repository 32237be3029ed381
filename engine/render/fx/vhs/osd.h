// The VHS effect's on-screen display: the date, time and title burned onto
// the tape (top half of the HUD canvas) and the player's own display, the
// transport words, REC with its blinking dot and the tape counter (bottom
// half), drawn on the CPU in a built-in 5 x 7 font. The canvas is redrawn
// only when its key changes. Pure functions; any thread; nothing fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/vhs/params.h"
#include "render/params/params.h"

namespace qv::fx::vhs {

inline constexpr uint32_t hud_width = 640, hud_height = 960;

// The script String() of a JSON value; numbers as the engine's one
// JavaScript number text.
std::string js_string(const nlohmann::json& value);

struct Osd {
  std::string mode = "play";  // "play", "rec" or "off"
  bool show_date = true;
  std::u32string date = U"DEC 24 1989", time = U"6:32 PM", title;
  std::string title_colour = "#f2f2ee";
  bool counter = true;
};

// The settings from the "osd" object (when it is an object, its keys win,
// null included) or the flat "osd..." keys.
Osd read_vhs_osd(const params::Get& params);

// The player's display is on unless "off"; the tape's shows the date or a
// title that is not blank.
OsdFlags osd_flags(const Osd& osd);

// The title colour's bytes; (242, 242, 238) when the text does not read.
std::array<uint8_t, 3> title_rgb(std::string_view text);

// "<hours>:<mm>:<ss>" of the whole seconds of `seconds` (NaN and negatives 0).
std::string counter_text(double seconds);

// The canvas: 640 x 960 straight-alpha RGBA bytes, rows from the top.
using Canvas = std::vector<uint8_t>;

// Draws `text` with its top left at (x, y), `c` canvas pixels per font
// pixel, each cell composited over the canvas with its exact coverage times
// `opacity`; answers the pen position after the text (6c per character).
double osd_glyphs(Canvas& canvas, std::u32string_view text, std::array<uint8_t, 3> colour, double x, double y,
                  double c, double opacity);

// What the HUD shows this frame.
struct Hud {
  std::string key;  // changes exactly when the canvas does
  bool rec_dot = false;
  std::string counter;
};
Hud hud_of(const Osd& osd, std::string_view transport, double counter_s, bool blink);

// The canvas of the display settings, the transport word and the HUD.
Canvas draw_hud(const Osd& osd, std::string_view transport, const Hud& hud);

// The first and last rows and columns of the canvas holding any ink in rows
// `from` to `to` (not included); first past last where none do.
struct InkBounds {
  std::array<double, 2> rows{hud_height, -1};
  std::array<double, 2> columns{hud_width, -1};
};
InkBounds ink_bounds(const Canvas& canvas, uint32_t from, uint32_t to);
// ink_bounds of the HUD rows the tape's read reaches, 0 to hud_height / 2.
InkBounds tape_ink_bounds(const Canvas& canvas);

}  // namespace qv::fx::vhs
