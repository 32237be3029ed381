/*
 * Reads loosely typed parameters into the numeric block that the shaders and the CPU model share.
 * Unreadable values fall back to defaults, texts become small codes and ranges are clamped here,
 * so later stages can rely on them. The loop clock is turned into a breathing phase and a jitter
 * tick that both close over one loop.
 */
#include "render/fx/hud_tracker/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/reading/reading.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::hud_tracker {

using nlohmann::json;

namespace {

using reading::finite_or;

bool is(const json* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

// The code of a text among `names` (position), else `other`.
template <size_t N>
double code_of(const json* v, const std::array<std::string_view, N>& names, double other) {
  // Empty names are skipped, so a slot held by "" is reached through `other` alone: with "",
  // "mesh", "none", the text "mesh" gives 1 and an empty or unknown text gives 0.
  for (size_t i = 0; i < N; ++i)
    if (!names[i].empty() && is(v, names[i])) return double(i);
  return other;
}

bool hex_digits(std::string_view s) {
  // The cast matters: isxdigit is undefined for negative char values.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// Accepts three or six hex digits, with or without "#", after trimming. "#3cf" becomes "33ccff"
// and then 0.2, 0.8, 1.
std::array<double, 3> display_rgb(const json* value) {
  std::string text = value && value->is_string() ? value->get<std::string>() : std::string();
  std::string s(script::js_trim(text));
  if (!s.empty() && s.front() == '#') s.erase(0, 1);
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  // Checked before std::stoi, which would throw on text that is not hexadecimal.
  if (s.size() != 6 || !hex_digits(s)) s = "f7f4ed";
  std::array<double, 3> rgb{};
  for (size_t i = 0; i < 3; ++i) rgb[i] = std::stoi(s.substr(2 * i, 2), nullptr, 16) / 255.0;
  return rgb;
}

blocks::HudParams pack_hud_params(const params::Get& params, const motion::LoopClock& loop, Size output,
                                  double unit, bool moves_read_edges) {
  auto num = [&](params::Key k) { return js::number(params.at(k)); };
  const double nodes = std::clamp(finite_or(num(key("nodeCount")), 15), 2.0, 60.0);
  const double connection = code_of(params.at(key("connectionType")), std::array<std::string_view, 3>{"", "mesh", "none"}, 0);
  const double style = code_of(params.at(key("nodeStyle")), std::array<std::string_view, 4>{"", "boxCross", "dot", "circle"}, 0);
  // The floor applies after scaling, so a line stays at least half an output pixel wide at small
  // units.
  const double line = std::max(finite_or(num(key("lineWidth")), 1.5) * unit, 0.5);
  const double box = js::truthy(params.at(key("showGlobalBox"))) ? 1 : 0;
  const double box_style =
      code_of(params.at(key("globalBoxStyle")), std::array<std::string_view, 3>{"", "full", "coordinates"}, 0);
  const double labels = std::clamp(finite_or(num(key("labelFrequency")), 0.6), 0.0, 1.0);
  const double dim = std::clamp(finite_or(num(key("bgDim")), 0.3), 0.0, 1.0);
  const double label_style =
      code_of(params.at(key("labelStyle")), std::array<std::string_view, 3>{"", "status", "positions"}, 0);

  const double L = loop.loop, p = loop.progress;
  const double speed = num(key("animationSpeed"));
  double cycles;
  if (std::isfinite(speed)) {
    const double a = std::max(speed, 0.0) * 0.5 / (2 * std::numbers::pi);
    // Rounded to whole cycles so that the end of the loop meets its start. Speed 3 over a loop of
    // 10 gives about 2.39, so 2 cycles; a slow speed still gets 1 and speed 0 stands still. An
    // unreadable speed counts as 1.
    cycles = a > 0.0001 ? std::max(1.0, std::floor(a * L + 0.5)) : 0;
  } else {
    cycles = std::max(1.0, std::floor(0.5 / (2 * std::numbers::pi) * L + 0.5));
  }
  const double jitter = std::clamp(finite_or(num(key("jitter")), 0.2), 0.0, 1.0);
  const json* mask = params.at(key("maskMode"));
  // A missing mode means the subject mask, while an unknown one gives -1, which accepts whatever
  // is covered.
  const double mask_mode =
      !js::truthy(mask)
          ? 0
          : code_of(mask, std::array<std::string_view, 6>{"subject", "highlights", "shadows", "midtones", "colorful", "edges"},
                    -1);
  const double threshold = std::clamp(finite_or(num(key("maskThreshold")), 0.15), 0.02, 0.95);

  const double invert = js::truthy(params.at(key("maskInvert"))) ? 1 : 0;
  const json* colour = params.at(key("colorMode"));
  const double colour_mode = !js::truthy(colour) || is(colour, "mono") ? 0 : is(colour, "multi") ? 2 : 1;
  const double ticks = std::max(1.0, std::floor(2 * L + 0.5));
  // Two ticks per unit of loop length. A loop of 5 has 10 ticks: progress 0.37 gives tick 3, and
  // progress 1 wraps from 10 to 0.
  const double tick = std::fmod(std::floor(ticks * p), ticks);

  const double brightness = num(key("brightness"));
  const double contrast = num(key("contrast"));
  const double gamma = num(key("gamma"));
  const auto fg = display_rgb(params.at(key("foreground")));

  blocks::HudParams b{};
  b.size = {double(output.width), double(output.height), unit, nodes};
  b.style = {connection, style, line, box};
  b.look = {box_style, labels, dim, label_style};
  b.motion = {cycles * p, jitter, mask_mode, threshold};
  b.mode = {invert, colour_mode, tick, loop.seed};
  // Gamma is used as a divisor, so zero becomes the neutral 1.
  b.tone = {std::isnan(brightness) ? 0 : brightness, std::isnan(contrast) ? 0 : contrast,
            gamma == 0 || std::isnan(gamma) ? 1 : gamma, moves_read_edges ? 1.0 : 0.0};
  b.fg = {fg[0], fg[1], fg[2], 1};
  return b;
}

Size grid_size(Size source, Size output, double unit) {
  // A tiny unit would ask for a grid larger than any texture: kept within
  // a texture's side.
  auto side = [](double v) { return uint32_t(std::clamp(std::ceil(v), 1.0, double(max_grid_side))); };
  // Must agree with the step in the gather pass: 4 units of output when the sizes match, 4 source
  // texels otherwise. At 48 by 32, unit 1 gives 12 by 8 and unit 2 gives 6 by 4; partial cells
  // round up so the far edges are sampled.
  if (source == output) return {side(output.width / (4 * unit)), side(output.height / (4 * unit))};
  return {side(source.width / 4.0), side(source.height / 4.0)};
}

}  // namespace qv::fx::hud_tracker
