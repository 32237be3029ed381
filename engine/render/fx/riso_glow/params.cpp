/*
 * Turns a step's loosely typed values into the numbers the shaders read. pack_params reads the
 * pixel scale first, snaps the block and gap to that scale in block_geometry, and derives the grid
 * size from the snapped block in block_counts, so the counts and the stored block come from one
 * geometry. Motion rates become whole turns per loop, which lets the movement end where it began.
 */
#include "render/fx/riso_glow/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::riso_glow {

namespace {

using reading::number_or;

using reading::unit_or;

using reading::flag;

// Whole turns per loop of a rate in turns per second; 0 for a rate at rest.
double turns(double rate, double loop_s) { return rate > 0.0001 ? std::max(1.0, std::floor(rate * loop_s + 0.5)) : 0; }

using reading::finite_or;

}  // namespace

// A string is additive only when empty or exactly "additive"; other types go by truthiness
// inverted, so false and 0 are additive while true and 3 are not.
bool additive(const params::Get& params) {
  const nlohmann::json* v = params.at(key("blend"));
  if (!v || v->is_null()) return true;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return s.empty() || s == "additive";
  }
  return !js::truthy(v);
}

BlockGeometry block_geometry(const params::Get& params, double s) {
  const double size = number_or(params, key("blockSize"), 5);
  const double gap = number_or(params, key("gap"), 1);
  BlockGeometry g;
  // Rounds to the nearest multiple of s, with two steps as the least: a size of 9 at s = 2 gives
  // floor(4.5 + 0.5) * 2 = 10.
  g.block = std::max(2 * s, std::floor(size / s + 0.5) * s);
  g.gap = std::max(0.0, std::floor(gap / s + 0.5) * s);
  // A scale that is not finite spoils both lengths, so the gap is dropped along with the block.
  if (!std::isfinite(g.block)) {
    g.block = 5;
    g.gap = 0;
  }
  if (!std::isfinite(g.gap)) g.gap = 0;
  return g;
}

std::array<double, 2> block_counts(const BlockGeometry& g, double s, Size size) {
  const double b = std::max(2.0, std::floor(g.block / s + 0.5)) * s;
  auto count = [&](uint32_t extent) {
    // A partly visible block at the far edge still counts: 16 pixels with a block of 5 give 4.
    const double n = std::ceil(static_cast<double>(extent) / b);
    // A block never covers less than one output pixel.
    return std::isfinite(n) ? std::clamp(n, 1.0, std::max(1.0, static_cast<double>(extent))) : 1.0;
  };
  return {count(size.width), count(size.height)};
}

blocks::RisoGlowParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                   double texels_per_pixel) {
  const double s = motion::pixel_scale_of(params);
  const double opacity = unit_or(params, key("backgroundOpacity"), 1);
  const double brightness = number_or(params, key("brightness"), 0);
  const double contrast = number_or(params, key("contrast"), 0);
  double gamma = number_or(params, key("gamma"), 1);
  // Done before the tone test, so a gamma of 0 does not switch the tone on.
  if (gamma == 0) gamma = 1;
  const bool tone_active = std::fabs(brightness) > 0.0001 || std::fabs(contrast) > 0.0001 ||
                           (gamma != 0 && std::fabs(gamma - 1) > 0.0001);
  const double speed = number_or(params, key("animSpeed"), 1);
  // The clamp applies only to the turn counts; riso2.x carries the speed as read.
  const double speed_turns = std::clamp(speed, 0.0, 8.0);
  const double tau = 2 * std::numbers::pi;
  const double loop_s = clock.loop;

  const BlockGeometry g = block_geometry(params, s);
  const auto counts = block_counts(g, s, output);

  blocks::RisoGlowParams p;
  p.inkA = glyphs::ink_or(params, key("inkA"), "#ff5f38", 1);
  p.inkB = glyphs::ink_or(params, key("inkB"), "#f7f4ed", 1);
  p.bg = glyphs::ink_or(params, key("bgColor"), "#14100e", opacity);
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.counts = {counts[0], counts[1]};
  p.riso0 = {g.block, g.gap, std::max(number_or(params, key("inkStrength"), 1.05), 0.2),
             unit_or(params, key("warmSplit"), 1)};
  p.riso1 = {number_or(params, key("driftX"), 3), number_or(params, key("driftY"), 2), flag(params, key("animate")),
             additive(params) ? 1.0 : 0.0};
  p.riso2 = {speed, number_or(params, key("animAmount"), 0.5), flag(params, key("invert")),
             unit_or(params, key("edgeGlow"), 0)};
  p.tone = {brightness, contrast, gamma, tone_active ? 1.0 : 0.0};
  p.hdr = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), 0, clock.progress, finite_or(s, 0)};
  // Dividing by tau turns radians per second into turns per second. At speed 2 over 5 seconds, 1.7
  // * 2 / tau * 5 is about 2.71, so 3 turns.
  p.wander = {turns(1.7 * speed_turns / tau, loop_s), turns(1.3 * speed_turns / tau, loop_s), 2, 0};
  // The third rate is already in turns and its speed is held at 0.1 or more, so it keeps running
  // at speed 0 while the others stop.
  p.printP = {turns(0.9 * speed_turns / tau, loop_s), turns(1.15 * speed_turns / tau, loop_s),
              turns(1.1 * std::max(speed_turns, 0.1), loop_s), finite_or(texels_per_pixel, 0)};
  return p;
}

}  // namespace qv::fx::riso_glow
