/*
 * Reads a step's settings by key, applies fallbacks and limits, and lays the numbers out in the
 * lanes of the uniform blocks. Field settings pass through read_field_motion for both the block
 * and the forward-draw test, so the two judge the same values. The field and displacement blocks
 * take their time from loop_clock and so follow the same loop, while the moves block copies lanes
 * that the step clock already holds. Nothing is kept between calls.
 */
#include "render/shared/motion/packing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "sound/moves/moves.h"

namespace qv::motion {

namespace {

// Positions of the common keys at the head of every effect's key list.
constexpr params::Key moves_key{"moves", 0};
constexpr params::Key pixel_scale_key{"__pixelScale", 1};
// Inserting a key ahead of these in the shared list shifts every later position, so the numbers
// here must move with it.
constexpr params::Key field_mode{"fieldMode", 8};
constexpr params::Key field_blend{"fieldBlend", 9};
constexpr params::Key field_drive{"fieldDrive", 10};
constexpr params::Key field_scale{"fieldScale", 11};
constexpr params::Key field_speed{"fieldSpeed", 12};
constexpr params::Key field_gap{"fieldGap", 13};
constexpr params::Key field_gap_style{"fieldGapStyle", 14};
constexpr params::Key field_scatter{"fieldScatter", 15};
constexpr params::Key field_palette{"fieldPalette", 16};
constexpr params::Key cell_rotate{"cellRotate", 17};
constexpr params::Key cell_truchet{"cellTruchet", 18};
constexpr params::Key cell_settle{"cellSettle", 19};
constexpr params::Key cell_flip{"cellFlip", 20};
constexpr params::Key temporal_dither{"temporalDither", 21};
constexpr params::Key tone_pump{"tonePump", 22};
constexpr params::Key palette_march{"paletteMarch", 23};
constexpr params::Key cascade_key{"cascade", 24};
constexpr params::Key scatter_x{"scatterX", 25};
constexpr params::Key scatter_y{"scatterY", 26};
constexpr params::Key wind_angle{"windAngle", 27};
constexpr params::Key wind_force{"windForce", 28};
constexpr params::Key wobble_key{"wobble", 29};
constexpr params::Key wobble_speed{"wobbleSpeed", 30};

double number(const params::Get& params, params::Key key) { return js::number(params.at(key)); }

// Filters before clamping, because NaN compares false with both bounds and would come out of
// std::clamp unchanged.
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Clamped to [0, 1]; absent or not finite gives 0.
double unit(const params::Get& params, params::Key key) {
  // Infinity becomes 0 here rather than 1, while a finite 1.7 clamps to 1.
  return std::clamp(finite_or(number(params, key), 0), 0.0, 1.0);
}

// At least 0; NaN gives 0.
double non_negative(double v) { return v > 0 ? v : 0; }

// The sRGB curve has a straight piece near black: channel bytes 0 to 10 fall on it (10 / 255 is
// about 0.0392), and 11 upwards take the power.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

blocks::V4 v4(const LinearColor& c) { return {c[0], c[1], c[2], c[3]}; }

std::vector<qvsound::Move> listed_moves(const params::Get& params) {
  const nlohmann::json* value = params.at(moves_key);
  if (!value) return {};
  return qvsound::normalize_moves(*value);
}

}  // namespace

double code_of(std::span<const std::string_view> table, const nlohmann::json* value, std::string_view fallback) {
  std::string name;
  if (!value || value->is_null())
    name = fallback;
  else if (value->is_string())
    name = value->get<std::string>();
  else
    name = value->dump();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == name) return static_cast<double>(i);
  // Unknown text gives 0, not the fallback's code. For the callers here these agree, since "off",
  // "offset" and "empty" each stand first in their table.
  return 0;
}

LinearColor hex_to_linear_int(std::string_view text) {
  uint32_t v = 0;
  if (text.size() > 1) {
    // Leading hexadecimal digits after the first character, as parseInt reads them.
    for (char ch : text.substr(1)) {
      int d = -1;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      // Digits read so far are kept: "#12g" gives 0x12, a dark blue.
      if (d < 0) break;
      // Short forms are not widened: "#fff" is 0x000fff, so red is 0, green 15 and blue 255.
      // Beyond eight digits the oldest fall off the top of the 32 bits.
      v = (v << 4) | static_cast<uint32_t>(d);
    }
  }
  double r = ((v >> 16) & 0xff) / 255.0;
  double g = ((v >> 8) & 0xff) / 255.0;
  double b = (v & 0xff) / 255.0;
  return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), 1};
}

std::array<LinearColor, 5> field_palette_stops(std::string_view palette) {
  struct Palette {
    std::string_view name;
    std::string_view stops[5];
  };
  static constexpr Palette palettes[] = {
      {"ember", {"#2a0b06", "#8c1d10", "#EF282D", "#ff8a3d", "#ffd9a0"}},
      {"lime", {"#0d1a05", "#3f7a12", "#8fd12a", "#d6f36b", "#f7f4ed"}},
      {"ink", {"#121211", "#3a3a37", "#7d7a70", "#c2bdae", "#f7f4ed"}},
      {"ice", {"#06121f", "#123a5e", "#2f7fb8", "#8fd0ee", "#eaf7ff"}},
  };
  std::array<LinearColor, 5> out;
  // The names are matched exactly and are repeated in read_field_motion, so a new palette has to
  // be added in both places.
  for (const Palette& p : palettes) {
    if (p.name != palette) continue;
    for (int i = 0; i < 5; ++i) out[i] = hex_to_linear_int(p.stops[i]);
    return out;
  }
  for (auto& c : out) c = hex_to_linear_int("#000000");
  return out;
}

FieldMotion read_field_motion(const params::Get& params) {
  FieldMotion f;
  f.mode = code_of(field_modes, params.at(field_mode), "off");
  f.blend = code_of(field_blends, params.at(field_blend), "offset");

  // Null is caught before coercion, which would read it as 0. A drive that is present but not a
  // finite number gives 0, not 0.35.
  const nlohmann::json* drive = params.at(field_drive);
  if (!drive || drive->is_null())
    f.drive = 0.35;
  else
    f.drive = std::clamp(finite_or(js::number(drive), 0), 0.0, 1.0);

  // Text such as "x" falls back to 4, but null coerces to 0 and is raised to the floor of 0.1.
  double scale = finite_or(number(params, field_scale), 4);
  f.scale = scale > 0.1 ? scale : 0.1;
  double speed = finite_or(number(params, field_speed), 0.6);
  f.speed = speed > 0 ? speed : 0;
  f.gap = std::clamp(finite_or(number(params, field_gap), 0), 0.0, 0.95);
  f.gap_style = code_of(field_gap_styles, params.at(field_gap_style), "empty");

  f.rotate = unit(params, cell_rotate);
  f.truchet = unit(params, cell_truchet);
  f.scatter = unit(params, field_scatter);
  f.settle = unit(params, cell_settle);
  f.temporal_dither = unit(params, temporal_dither);
  f.tone_pump = unit(params, tone_pump);
  f.palette_march = unit(params, palette_march);
  f.cascade = unit(params, cascade_key);
  f.flip = unit(params, cell_flip);

  f.palette = "off";
  const nlohmann::json* palette = params.at(field_palette);
  if (palette && palette->is_string()) {
    const auto& name = palette->get_ref<const std::string&>();
    // Any other name, or a value that is not text, leaves "off", which later clears the palette
    // flag in the block.
    if (name == "ember" || name == "lime" || name == "ink" || name == "ice") f.palette = name;
  }
  return f;
}

double pixel_scale_of(const params::Get& params) {
  double s = js::number(params.at(pixel_scale_key));
  // Takes 1 for the same two numbers as `s || 1` does in JavaScript.
  return (s == 0 || std::isnan(s)) ? 1 : s;
}

blocks::FieldParams field_motion_block(const params::Get& params, bool doc_loop_on, double time_s,
                                       double doc_loop_s) {
  FieldMotion f = read_field_motion(params);
  auto stops = field_palette_stops(f.palette);
  LoopClock clock = loop_clock(params, doc_loop_on, time_s, doc_loop_s);

  double phase = 0;
  // A speed at or near 0 skips the rounding below, whose minimum of one cycle would otherwise set
  // a still field moving.
  if (!std::isnan(f.speed) && std::max(f.speed, 0.0) > 0.0001) {
    // Whole cycles let the pattern meet itself at the seam. Speed 0.6 over 5 s gives 3 cycles;
    // speed 0.05 rounds to 0 and is raised to 1.
    double cycles = std::max(1.0, std::floor(f.speed * clock.loop + 0.5));
    // The cycles are counted from the full loop but run in every repeat. With 3 cycles and a 5 s
    // period, local time 2.5 gives phase 1.5.
    phase = std::fmod(clock.local, clock.period) / clock.period * cycles;
  }

  blocks::FieldParams b;
  // Lane order is a contract with the readers: the model's Field, for one, takes the phase from
  // the first lane of f1 and the loop seconds from the last lane of f4.
  b.f0 = {f.mode, f.blend, f.drive, f.scale};
  b.f1 = {phase, f.gap, f.gap_style, f.rotate};
  b.f2 = {f.truchet, f.scatter, f.settle, f.temporal_dither};
  b.f3 = {f.tone_pump, f.palette_march, f.cascade, f.palette == "off" ? 0.0 : 1.0};
  b.f4 = {f.flip, pixel_scale_of(params), clock.progress, clock.loop};
  b.pal0 = v4(stops[0]);
  b.pal1 = v4(stops[1]);
  b.pal2 = v4(stops[2]);
  b.pal3 = v4(stops[3]);
  b.pal4 = v4(stops[4]);
  return b;
}

bool field_needs_forward(const params::Get& params) {
  FieldMotion f = read_field_motion(params);
  // The same 0.001 threshold as in Field's rotate_on, scatter_on and flip_on. The field mode is
  // not consulted, so a turn alone is enough.
  if (f.rotate > 0.001 || f.truchet > 0.001 || f.scatter > 0.001 || f.flip > 0.001) return true;
  // Codes 2 and 3 are "shrink" and "both", so reordering field_gap_styles changes this test.
  return f.gap > 0.001 && (f.gap_style == 2 || f.gap_style == 3);
}

bool has_displacement(const params::Get& params) {
  for (params::Key key : {scatter_x, scatter_y, wind_force, wobble_key}) {
    double v = number(params, key);
    // An infinite value counts as no displacement, in line with displacement_block, which reads it
    // as 0.
    if (std::isfinite(v) && v > 0.001) return true;
  }
  return false;
}

blocks::DisplaceParams displacement_block(const params::Get& params, bool doc_loop_on, double time_s,
                                          double doc_loop_s) {
  LoopClock clock = loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  auto read = [&](params::Key key, double fallback) { return finite_or(number(params, key), fallback); };
  blocks::DisplaceParams d;
  d.scatter = {non_negative(read(scatter_x, 0)), non_negative(read(scatter_y, 0))};
  d.wind = {read(wind_angle, 0) * std::numbers::pi / 180, non_negative(read(wind_force, 0))};
  // Dividing by 2 pi turns an angle over the loop into turns: speed 1 over 5 s is about 0.796. The
  // speed keeps its sign, unlike the amount beside it.
  d.wobble = {non_negative(read(wobble_key, 0)), read(wobble_speed, 1) * clock.loop / (2 * std::numbers::pi)};
  d.time = {clock.progress, pixel_scale_of(params)};
  return d;
}

bool has_moves(const params::Get& params) {
  const nlohmann::json* value = params.at(moves_key);
  return value && value->is_array() && !value->empty();
}

bool moves_listed(const params::Get& params) { return !listed_moves(params).empty(); }

bool moves_shift(const params::Get& params) {
  for (const qvsound::Move& m : listed_moves(params))
    if (m.mark == "shift") return true;
  return false;
}

bool may_shift(const blocks::MovesParams& m) {
  // A move takes two rows and its mark sits in the first, so only even rows are read.
  for (size_t row = 0; row < m.moves.size(); row += 2) {
    // Narrowing comes first because it can change the answer: 2.5 + 1e-9 becomes exactly 2.5f and
    // is not a shift.
    const float mark = static_cast<float>(m.moves[row].z);
    if (mark > 2.5f && mark < 3.5f) return true;
  }
  return false;
}

Result<blocks::MovesParams> moves_block(const params::Get& params, const StepClock& clock,
                                        std::string_view effect_id) {
  blocks::MovesParams b;
  // Lanes from the clock win, and the step's own list is then not looked at.
  if (clock.moves) {
    const auto& m = *clock.moves;
    b.head = {m[0], m[1], m[2], m[3]};
    for (size_t row = 0; row < 16; ++row) {
      // The head fills lanes 0 to 3, so row 0 starts at 4 and row 15 ends at 67.
      size_t at = 4 + 4 * row;
      b.moves[row] = {m[at], m[at + 1], m[at + 2], m[at + 3]};
    }
    return b;
  }
  // Tests the raw array, not the normalised list, so any non-empty array without clock lanes is an
  // error.
  if (has_moves(params))
    return make_error(ErrorKind::invalid, std::string(effect_id) + ": sound moves are not ported");
  return b;
}

}  // namespace qv::motion
