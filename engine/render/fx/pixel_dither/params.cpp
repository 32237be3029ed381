/*
 * Turns a step's loosely typed values into the numeric blocks of the pixel dither passes. A caller
 * makes the grid first and hands it to both pack_reduce and pack_params, so that the passes agree
 * on the cell counts. The boil and source tone readers feed single lanes of those blocks. All of
 * it is computed from the arguments alone, with no shared state.
 */
#include "render/fx/pixel_dither/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::pixel_dither {

namespace {

using reading::number_or;

using reading::unit_or;

// Whole ticks per loop of a rate; 0 for a rate at rest.
double ticks(double rate, double loop_s) { return rate > 0.0001 ? std::max(1.0, std::floor(rate * loop_s + 0.5)) : 0; }

}  // namespace

// The answer becomes block.y in pack_reduce. Brightness and contrast that are not finite count as
// absent, and gamma 0 counts as 1, hence no tone. A gamma of 1.00005 is within the margin and
// gives false as well.
bool has_source_tone(const params::Get& params) {
  const double b = js::number(params.at(key("brightness")));
  const double c = js::number(params.at(key("contrast")));
  const double g = number_or(params, key("gamma"), 1);
  return (std::isfinite(b) && std::fabs(b) > 0.0001) || (std::isfinite(c) && std::fabs(c) > 0.0001) ||
         (g != 0 && std::fabs(g - 1) > 0.0001);
}

// The points themselves are not examined, so an array such as [1] is enough. The type checks must
// stay ahead of get_ref, which throws when the value is not a string.
bool preset_driven(const params::Get& params) {
  const nlohmann::json* points = params.at(key("motionPoints"));
  const nlohmann::json* amount_key = params.at(key("motionAmountKey"));
  return points && points->is_array() && !points->empty() && amount_key && amount_key->is_string() &&
         amount_key->get_ref<const std::string&>() == "wobble";
}

// The amount is the larger of "boil" and, under the preset, wobble / 200: a wobble of 100 gives
// 0.5, but a boil of 0.7 stays 0.7.
blocks::V4 pack_boil(const params::Get& params, const motion::LoopClock& clock) {
  double amount = unit_or(params, key("boil"), 0);
  const bool preset = preset_driven(params);
  if (preset) {
    const double wobble = js::number(params.at(key("wobble")));
    // The finite check matters for an infinite wobble, which would otherwise clamp to a full boil
    // of 1.
    if (std::isfinite(wobble)) amount = std::max(amount, std::clamp(std::max(wobble, 0.0) / 200, 0.0, 1.0));
  }
  // At rest the tick counts are 0 too, but the loop progress is still passed on.
  if (amount <= 0.001) return {0, 0, 0, clock.progress};
  // The preset decides which speed is read even when "boil" supplied the larger amount.
  const double speed = preset ? number_or(params, key("wobbleSpeed"), 1) : number_or(params, key("boilSpeed"), 1);
  const double s = std::clamp(speed, 0.1, 5.0);
  // Speed 1 over a 5 second loop gives floor(4 + 0.5) = 4 and floor(6.5 + 0.5) = 7 ticks. A very
  // slow rate still gets one tick per loop.
  return {amount, ticks(0.8 * s, clock.loop), ticks(1.3 * s, clock.loop), clock.progress};
}

Grid grid(const params::Get& params, Size output) {
  const double ps = motion::pixel_scale_of(params);
  Grid g;
  g.block = std::max(2 * ps, number_or(params, key("blockSize"), 12));
  // Never below one output pixel: a hostile pixel scale could otherwise ask
  // for more cells than any texture or buffer holds.
  if (!std::isfinite(g.block) || g.block < 1) g.block = std::isfinite(g.block) ? 1 : 12;
  // Rounding up keeps a partly covered cell at the far edge: 40 / 12 gives 4 columns. An extent of
  // 0 gives 1, and the inner max keeps the clamp's upper bound from falling below its lower one.
  auto count = [&](uint32_t extent) {
    const double n = std::ceil(static_cast<double>(extent) / g.block);
    return static_cast<uint32_t>(std::clamp(n, 1.0, std::max(1.0, static_cast<double>(extent))));
  };
  g.columns = count(output.width);
  g.rows = count(output.height);
  return g;
}

blocks::ReduceParamsPixelDitherCells pack_reduce(const params::Get& params, const Grid& g, Size source, Size output) {
  blocks::ReduceParamsPixelDitherCells r;
  r.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  r.counts = {static_cast<double>(g.columns), static_cast<double>(g.rows)};
  // Converts the block from output to source pixels by width alone: a block of 10 for a 20 wide
  // source and a 40 wide output becomes 5. A zero output width leaves it unscaled.
  const double ratio = output.width > 0 ? static_cast<double>(source.width) / output.width : 1;
  r.block = {g.block * ratio, has_source_tone(params) ? 1.0 : 0.0, 0, 0};
  r.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            reading::gamma_or(params, key("gamma")), 0};
  return r;
}

blocks::PixelDitherParams pack_params(const params::Get& params, const Grid& g, Size output,
                                      const motion::LoopClock& clock, const AtlasInfo& atlas, double time_s) {
  const double opacity = unit_or(params, key("backgroundOpacity"), 1);
  const nlohmann::json* theme = params.at(key("colorTheme"));
  // The match is exact, so "Original" with a capital counts as any other theme.
  const bool original = theme && theme->is_string() && theme->get_ref<const std::string&>() == "original";
  blocks::PixelDitherParams p;
  p.fg = glyphs::ink_or(params, key("foregroundColor"), "#ffffff", 1);
  p.bg = glyphs::ink_or(params, key("backgroundColor"), "#000000", opacity);
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.counts = {static_cast<double>(g.columns), static_cast<double>(g.rows)};
  // Thresholds are neither clamped nor sorted; a value of 3 reaches the block as it is.
  p.thresholds = {number_or(params, key("thresholdCore"), 0.75), number_or(params, key("thresholdMid"), 0.5),
                  number_or(params, key("thresholdLight"), 0.28), number_or(params, key("thresholdMicro"), 0.12)};
  // The block edge is in output pixels here, unlike the one in pack_reduce.
  p.look = {g.block, original ? 1.0 : 0.0, js::truthy(params.at(key("invert"))) ? 1.0 : 0.0,
            unit_or(params, key("edgeGlow"), 0)};
  p.hdr = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), 0, glyph_scale, motion::pixel_scale_of(params)};
  p.atlas = {atlas.columns, atlas.rows, atlas.glyphs, time_s};
  p.boil = pack_boil(params, clock);
  return p;
}

}  // namespace qv::fx::pixel_dither
