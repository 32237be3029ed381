/*
 * Recomputes the effect's pixels on the CPU: cells reduces the source to one colour and alpha per
 * cell, and draw composes each output pixel from plate, photo and nearby glyphs. Float operations
 * keep a fixed order, and intermediate values are rounded to half precision where they stand for
 * stored texels. A context carries the unpacked blocks and the flags that mark a pixel fragile
 * when a comparison is too close to call. The flags are cleared at the start of each pixel and
 * read at its end.
 */
#include "render/fx/ascii_ghost/ascii_ghost_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::ascii_ghost::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;
namespace mm = motion::model;

// Filled by position in draw, so the order of the fields and of that initialiser must change
// together.
struct Ctx {
  F4 size, cell, tone, color, layers, drift, bg, floor_ink, hdr, atl;
  const Atlas* atlas;
  blocks::FieldParams field_block;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
};

// Moves a colour to display values when the look profile flag is set and passes it through
// otherwise; linear is the way back. Blending is done on the shown values.
V3 shown(const Ctx& c, V3 v) { return encode_display3_if(c.hdr[1] > 0.5f, v); }
V3 linear(const Ctx& c, V3 v) { return decode_display3_if(c.hdr[1] > 0.5f, v); }

Rgba texel(const std::vector<Rgba>& px, Size s, int x, int y) { return qv::test::twin::texel_at(px, s, x, y); }

float hash(float a, float b, float s) {
  const float h = fractf(motion::twin::reproducible_sin(a * f32(12.9898) + b * f32(78.233) + s * f32(37.719)) *
                         f32(43758.5453));
  // Cut down to steps of 1/65536, so differences in the last float bits mostly vanish; the result
  // stays in 0 to just under 1.
  return std::floor(h * 65536.0f) / 65536.0f;
}

// Gives the factor on a glyph's alpha, 1 when it is not blinking. The loop is split into whole
// ticks and each cell starts at its own phase. With 6 ticks, progress 0.25 and phase 0.5, the
// position is 1.5 + 3 = 4.5, so tick 4, half way through. Drift 1.5 lets hashes below 0.375 blink,
// and the sine then dips the factor to 0.15.
float blink(Ctx& c, float col, float row, float tone) {
  if (c.drift[0] <= 0) return 1;
  const float ticks = std::max(c.drift[2], 1.0f);
  const float phase = hash(col, row, 91) * 0.85f + (1.0f - tone) * 0.6f;
  const float pos = c.drift[1] * ticks + phase * ticks;
  const float raw = std::floor(pos);
  // Wraps the tick into the loop. Progress going from 0 to 1 adds exactly `ticks` to the position,
  // so the end hashes the same tick as the start.
  const float tick = raw - std::floor(raw / ticks) * ticks;
  const float h = hash(col, row, 7.0f + tick * 13.0f);
  c.flags.near(h, 0.25f * c.drift[0]);
  c.flags.near(fractf(pos), 0);
  if (h >= 0.25f * c.drift[0]) return 1;
  return 1.0f - 0.85f * std::sin((pos - raw) * f32(3.14159265));
}

// The local position is clamped to the tile, so the lookup stays with this glyph.
float coverage(const Ctx& c, uint32_t glyph, float lx, float ly) {
  const auto uv = qv::test::twin::atlas_tile_uv(c.atl[0], c.atl[1], glyph, clampf(lx, 0, 1), clampf(ly, 0, 1));
  return qv::look::atlas_max_bilinear(*c.atlas, uv[0], uv[1]);
}

// Amount 0 gives grey, 1 leaves the colour alone, and more than 1 pushes it away from grey,
// possibly outside 0 to 1; the caller clamps after contrast.
V3 saturate(V3 rgb, float amount) {
  const float l = luminance(rgb);
  return {l + (rgb[0] - l) * amount, l + (rgb[1] - l) * amount, l + (rgb[2] - l) * amount};
}

// Display values are held to 0 to 1. Otherwise only negatives are cut, so highlights above 1
// survive.
V3 clamp_shown(const Ctx& c, V3 v) {
  for (float& k : v) k = c.hdr[1] > 0.5f ? clampf(k, 0, 1) : std::max(k, 0.0f);
  return v;
}

}  // namespace

std::vector<Rgba> cells(const std::vector<Rgba>& source, Size size, const blocks::AgParams& ag) {
  const int cols = static_cast<int>(ag.size.z), rows = static_cast<int>(ag.size.w);
  const float n[2] = {static_cast<float>(cols), static_cast<float>(rows)};
  std::vector<Rgba> out;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const float su[2] = {1.0f / n[0], 1.0f / n[1]};
      const float cu[2] = {(static_cast<float>(col) + 0.5f) * su[0], (static_cast<float>(row) + 0.5f) * su[1]};
      // The taps are the cell's centre and four points a quarter of a cell away from it on the
      // diagonals.
      const float q[2] = {su[0] * 0.25f, su[1] * 0.25f};
      const float taps[5][2] = {{cu[0], cu[1]},
                                {cu[0] - q[0], cu[1] - q[1]},
                                {cu[0] + q[0], cu[1] - q[1]},
                                {cu[0] - q[0], cu[1] + q[1]},
                                {cu[0] + q[0], cu[1] + q[1]}};
      float rgb[3] = {0, 0, 0}, alpha = 0;
      for (const auto& uv : taps) {
        const float qx = uv[0] * static_cast<float>(size.width) - 0.5f;
        const float qy = uv[1] * static_cast<float>(size.height) - 0.5f;
        const float ox = std::floor(qx), oy = std::floor(qy);
        // Filter weights are rounded to 1/256 steps to follow a texture unit's fixed-point
        // filtering; exact weights would drift from the GPU's result.
        const float fx = std::nearbyint((qx - ox) * 256.0f) / 256.0f, fy = std::nearbyint((qy - oy) * 256.0f) / 256.0f;
        const int ix = static_cast<int>(ox), iy = static_cast<int>(oy);
        Rgba t{};
        for (size_t k = 0; k < 4; ++k) {
          const float top = mixf(texel(source, size, ix, iy)[k], texel(source, size, ix + 1, iy)[k], fx);
          const float bottom = mixf(texel(source, size, ix, iy + 1)[k], texel(source, size, ix + 1, iy + 1)[k], fx);
          t[k] = half(mixf(top, bottom, fy));
        }
        // Colour is weighted by alpha, so clear texels lend none. One opaque red tap among four
        // clear ones gives full red with alpha 0.2, which draw then rejects as below 80/255; two
        // opaque taps give 0.4 and pass.
        for (size_t k = 0; k < 3; ++k) rgb[k] = rgb[k] + t[k] * t[3];
        alpha = alpha + t[3];
      }
      const float d = std::max(0.001f, alpha);
      out.push_back({half(rgb[0] / d), half(rgb[1] / d), half(rgb[2] / d), half(alpha * 0.2f)});
    }
  }
  return out;
}

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Atlas& atlas,
                                       const Blocks& b) {
  const blocks::AgParams& ag = b.ag;
  Ctx c{f4(ag.size), f4(ag.cell), f4(ag.tone), f4(ag.color), f4(ag.layers), f4(ag.drift), f4(ag.bg),
        f4(ag.floorInk), f4(ag.hdr), f4(ag.atlas), &atlas, b.field, mm::Field(b.field), mm::Moves(b.moves), {}};
  // Features outside the model yield no picture at all, so a caller cannot compare against a wrong
  // one.
  if (c.layers[1] > 0) return std::nullopt;
  if ((c.moves.active() && c.moves.shift()) || c.field.scatter_on()) return std::nullopt;
  const std::vector<Rgba> grid = cells(source, size, ag);
  const int cols = static_cast<int>(c.size[2]);
  const bool field_on = c.field.active();
  const float L = std::max(c.tone[3], 1.0f);
  std::vector<Pixel> out;
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      c.flags.fragile = false;
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const Rgba src = texel(source, size, static_cast<int>(x), static_cast<int>(y));
      // A nearly clear source pixel is empty whatever glyphs or plate lie there, so it is settled
      // before any layer is worked out.
      if (src[3] < 10.0f / 255.0f) {
        out.push_back({{0, 0, 0, 0}, false});
        continue;
      }
      F4 acc{};
      {
        const V3 p = shown(c, {c.bg[0], c.bg[1], c.bg[2]});
        // The accumulator holds colour multiplied by alpha; the division near the end of the pixel
        // undoes this.
        acc = {p[0] * c.bg[3], p[1] * c.bg[3], p[2] * c.bg[3], c.bg[3]};
      }
      if (c.layers[3] > 0.5f) acc = {0, 0, 0, 0};
      if (c.layers[0] > 0) {
        V3 s = saturate(shown(c, {src[0], src[1], src[2]}), c.color[2]);
        // Contrast turns about 0.5: at 2, a value of 0.6 becomes 0.7.
        for (float& k : s) k = (k - 0.5f) * c.color[3] + 0.5f;
        s = clamp_shown(c, s);
        const float a = clampf(c.layers[0], 0, 1);
        for (size_t k = 0; k < 3; ++k) acc[k] = s[k] * a + acc[k] * (1.0f - a);
        acc[3] = a + acc[3] * (1.0f - a);
      }
      // Glyph boxes overlap their neighbours: a box is cell / 0.95 wide, about 1.7 columns when a
      // column is 0.62 of the cell. So the walk covers two columns to each side and one row up and
      // down. Its row by row order matters when glyphs are laid over one another.
      const float own_x = std::floor(px / c.cell[1]), own_y = std::floor(py / c.cell[2]);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const float col = own_x + static_cast<float>(dx), row = own_y + static_cast<float>(dy);
          if (col < 0 || row < 0 || col >= c.size[2] || row >= c.size[3]) continue;
          // Kept so that close calls made for a cell that turns out not to touch this pixel can be
          // forgotten.
          const bool was_fragile = c.flags.fragile;
          const Rgba cell = grid[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)];
          c.flags.near(cell[3], 80.0f / 255.0f);
          if (cell[3] < 80.0f / 255.0f) continue;
          // The exponent is 1 / exposure: exposure 0.5 squares the luminance, so 0.5 becomes 0.25
          // and picks an earlier glyph.
          float tone = std::pow(clampf(luminance(shown(c, {cell[0], cell[1], cell[2]})), 0, 1), c.tone[0]);
          // A negative shade means no palette colour; the ink then comes from the cell's own
          // colour.
          float field_alpha = 1, scale = 1, shade = -1;
          if (field_on) {
            const float nx = (col + 0.5f) / std::max(c.size[2], 1.0f), ny = (row + 0.5f) / std::max(c.size[3], 1.0f);
            const float tv = c.field.pump(tone);
            const float f = c.field.at(c.flags, nx, ny, c.field.phase(), tv);
            tone = c.field.blend_unit(tv, f);
            const auto gap = c.field.gap_factors(c.flags, f);
            const auto reveal = c.field.reveal_factors(c.flags, nx, ny, tv);
            field_alpha = gap[0] * reveal[0];
            scale = gap[1];
            if (c.field.palette_on()) shade = c.field.replace() ? f : tv;
          }
          float cx = (col + 0.5f) * c.cell[1], cy = (row + 0.55f) * c.cell[2];
          float tile = c.cell[3] * scale;
          if (b.moves.head.y > 0.001) {
            const mm::Features feat = mm::moves_features({cell[0], cell[1], cell[2]}, 0);
            // The factor is asked for at size 0.5 and doubled, so an answer of 0.5 leaves the tile
            // as it is. A weight of 0.02 or less drops the glyph.
            const float weight = clampf(c.moves.size_factor(c.flags, feat, 0.5f, cx / c.size[0], cy / c.size[1]) * 2.0f, 0, 3);
            c.flags.near(weight, 0.02f);
            if (weight <= 0.02f) continue;
            tile = tile * weight;
          }
          const float lx = (px - cx) / std::max(tile, f32(0.0001)) + 0.5f;
          const float ly = (py - cy) / std::max(tile, f32(0.0001)) + 0.5f;
          for (float e : {0.0f, 1.0f}) {
            c.flags.near(lx, e);
            c.flags.near(ly, e);
          }
          if (lx < -mm::hair || ly < -mm::hair || lx > 1 + mm::hair || ly > 1 + mm::hair) {
            // A cell whose glyph box misses this pixel cannot change it.
            c.flags.fragile = was_fragile;
            continue;
          }
          // A fraction near 0 or near 1 means the tone sits beside a ramp step, where a last-bit
          // difference would choose the neighbouring glyph.
          c.flags.near(fractf(tone * L), 0);
          c.flags.near(fractf(tone * L), 1);
          // With ten glyphs, tone 0.37 gives index 3; tone 1 would give 10 and is held to 9.
          const float index = std::min(L - 1.0f, std::floor(tone * L));
          if (index <= 2.0f && c.tone[1] > 0) {
            // Rhythm thins the first three glyphs of the ramp to a slanted pattern. Rhythm 1 gives
            // m = 5, so column 3 of row 1 (3 + 2 = 5) is typed and column 4 is not. Ties round to
            // even: 0.5 gives 1.5, then 2, so m = 4.
            const float m = 2.0f + std::nearbyint(c.tone[1] * 3.0f);
            const float k = col + 2.0f * row;
            if (k - std::floor(k / m) * m != 0) continue;
          }
          // Text opacity is capped at 1 before blink and field dim it, so a large text value
          // cannot hide either.
          const float alpha = std::min(1.0f, c.tone[2] * (0.35f + 0.65f * tone)) * blink(c, col, row, tone) * field_alpha;
          if (alpha <= 0.002f) continue;
          if (lx < 0 || ly < 0 || lx > 1 || ly > 1) continue;
          const float ink_alpha = coverage(c, static_cast<uint32_t>(index), lx, ly) * alpha;
          if (ink_alpha <= 0.002f) continue;
          V3 ink{};
          if (shade >= 0) {
            ink = c.field.palette_color(shade);
          } else {
            const V3 w = shown(c, {cell[0], cell[1], cell[2]});
            const V3 pale = shown(c, {c.floor_ink[0], c.floor_ink[1], c.floor_ink[2]});
            const float boost = c.color[0];
            V3 v{};
            for (size_t k = 0; k < 3; ++k) {
              v[k] = std::min(w[k] * (1.0f - boost) + tone * boost + w[k] * boost * 0.6f, 1.0f);
              // Darker cells are pulled further towards the pale ink: with ink floor 0.4, tone 0.5
              // moves 0.2 of the way and tone 1 not at all.
              v[k] = v[k] + (pale[k] - v[k]) * c.color[1] * (1.0f - tone);
            }
            ink = linear(c, v);
          }
          // The gain grows with tone, from 1 at black: emissive gain 3 at tone 0.5 doubles the
          // ink. It multiplies the linear colour, hence the trip out of display values and back.
          const float gain = mixf(1.0f, std::max(c.hdr[0], 0.0f), clampf(tone, 0, 1));
          for (float& k : ink) k = k * gain;
          ink = shown(c, ink);
          if (c.layers[2] > 0.5f) {
            for (size_t k = 0; k < 3; ++k) acc[k] = acc[k] + ink[k] * ink_alpha;
            acc[3] = std::min(1.0f, acc[3] + ink_alpha);
          } else {
            for (size_t k = 0; k < 3; ++k) acc[k] = ink[k] * ink_alpha + acc[k] * (1.0f - ink_alpha);
            acc[3] = ink_alpha + acc[3] * (1.0f - ink_alpha);
          }
        }
      }
      const float d = std::max(acc[3], f32(0.0001));
      V3 colour{acc[0] / d, acc[1] / d, acc[2] / d};
      if (c.hdr[1] > 0.5f) {
        for (float& k : colour)
          k = decode_display(std::min(k, 1.0f)) + std::max(k - 1.0f, 0.0f) * std::max(c.hdr[0] - 1.0f, 0.0f);
      }
      out.push_back({{colour[0], colour[1], colour[2], clampf(acc[3] * src[3], 0, 1)}, c.flags.fragile});
      if (!c.flags.supported) return std::nullopt;
    }
  }
  return out;
}

}  // namespace qv::fx::ascii_ghost::model
