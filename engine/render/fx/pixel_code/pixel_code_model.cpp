/*
 * Recomputes the effect on the CPU in 32-bit floats. analyse reduces the source to a background
 * colour and per-cell statistics; draw takes those cells and builds each output pixel from
 * backdrop, code dots, cell box and glyph, in that order. Beside its colour, a pixel carries a
 * fragile flag, set when some value lies so close to a threshold that a tiny rounding difference
 * could change the result. draw returns no picture at all for settings it doesn't model.
 */
#include "render/fx/pixel_code/pixel_code_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::pixel_code::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;
namespace mm = motion::model;

constexpr float hair = mm::hair;

bool near(float a, float b) { return std::fabs(a - b) < hair; }

// A hash in the range 0 up to but not including 1. The fma chain fixes how the products are
// rounded, and cutting the fraction to steps of 1/65536 hides most last-bit differences.
float noise(float x, float y, float seed) {
  const float a = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  const float m = std::fma(motion::twin::reproducible_sin(a), f32(43758.5453), 0.0f);
  return static_cast<float>(static_cast<uint32_t>(fractf(m) * 65536.0f)) / 65536.0f;
}

// Reads past the edge repeat the border pixel. The image needs at least one pixel, because
// std::clamp requires a lower bound no greater than the upper.
Rgba texel(const std::vector<Rgba>& px, Size s, int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(s.width) - 1);
  y = std::clamp(y, 0, static_cast<int>(s.height) - 1);
  Rgba c = px[static_cast<size_t>(y) * s.width + static_cast<size_t>(x)];
  for (float& v : c) v = clampf(v, 0, 1);
  return c;
}

float lum(const Rgba& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }

// Colour and luminance are weighted by alpha; hits and count are plain pixel counts, so a
// transparent pixel still counts towards the hit share.
struct Sums {
  float rgb[3] = {0, 0, 0};
  float lum = 0, alpha = 0, hits = 0, count = 0;
  int near = 0;  // pixels whose mask score sits on the threshold
};

// Borrows the source pixels, which must outlive it. `bg` has to be filled in before walk, because
// the default score measures distance from it.
struct Walker {
  const std::vector<Rgba>& px;
  Size size;
  F4 sz, mask, tone, band;
  V3 bg;

  int stride() const { return std::max(1, static_cast<int>(band[1])); }
  // Half-open pixel range of a cell, at least one pixel wide before the limit applies. With a cell
  // size of 2.5, cell 0 covers 0 to 3 and cell 1 covers 2 to 5, so neighbours can share a pixel.
  std::array<int, 2> span(float c, int limit) const {
    const float a = std::floor(c * sz[2]);
    const float b = std::max(a + 1.0f, std::ceil((c + 1.0f) * sz[2]));
    return {std::min(static_cast<int>(a), limit), std::min(static_cast<int>(b), limit)};
  }
  // Number of rows visited, rounded up: 10 rows at stride 3 give (10 + 2) / 3 = 4, namely rows 0,
  // 3, 6 and 9.
  int walked(int cy) const {
    const auto ys = span(static_cast<float>(cy), static_cast<int>(size.height));
    return std::max(ys[1] - ys[0] + stride() - 1, 0) / stride();
  }
  // The score of the pixel, or a negative value for mask code 0.
  float score(int x, int y, const Rgba& c) const {
    const int code = static_cast<int>(mask[0] + 0.5f);
    const float l = lum(c);
    switch (code) {
      case 0: return -1;
      case 1: return l;
      case 2: return 1.0f - l;
      case 3: return 1.0f - std::fabs(l - 0.5f) * 2.0f;
      case 4: {
        const float hi = std::max(std::max(c[0], c[1]), c[2]), lo = std::min(std::min(c[0], c[1]), c[2]);
        // Black has no largest channel to divide by, so it scores 0.
        return hi > 0 ? (hi - lo) / hi : 0.0f;
      }
      // Differences between opposite neighbours, summed over three channels and halved; the score
      // can reach 3, not just 1.
      case 6: {
        const Rgba l0 = texel(px, size, x - 1, y), r0 = texel(px, size, x + 1, y);
        const Rgba t0 = texel(px, size, x, y - 1), b0 = texel(px, size, x, y + 1);
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = std::fabs(l0[k] - r0[k]) + std::fabs(t0[k] - b0[k]);
        return (d[0] + d[1] + d[2]) / 2.0f;
      }
      default: {
        const float dx = c[0] - bg[0], dy = c[1] - bg[1], dz = c[2] - bg[2];
        // Two colours in the unit cube are at most about 1.7321 apart, so this score stays just
        // below 1.
        return std::sqrt(dx * dx + dy * dy + dz * dz) / f32(1.7333);
      }
    }
  }
  // `first` and `last` count visited rows, not pixels, so consecutive ranges join without a gap or
  // an overlap.
  Sums walk(int cx, int cy, int first, int last) const {
    const auto xs = span(static_cast<float>(cx), static_cast<int>(size.width));
    const auto ys = span(static_cast<float>(cy), static_cast<int>(size.height));
    Sums s;
    for (int i = first; i < last; ++i) {
      const int y = ys[0] + i * stride();
      if (y >= ys[1]) break;
      for (int x = xs[0]; x < xs[1]; x += stride()) {
        const Rgba c = texel(px, size, x, y);
        for (int k = 0; k < 3; ++k) s.rgb[k] = s.rgb[k] + c[k] * c[3];
        s.lum = s.lum + lum(c) * c[3];
        s.alpha = s.alpha + c[3];
        const float sc = score(x, y, c);
        bool hit = true;
        // With mask code 0 the test is skipped and each visited pixel is a hit.
        if (sc >= 0 || static_cast<int>(mask[0] + 0.5f) != 0) {
          // mask[2] inverts the mask: a score of 0.7 over a threshold of 0.5 is a hit normally and
          // a miss when inverted.
          hit = (sc > mask[1]) != (mask[2] > 0.5f);
          if (std::fabs(sc - mask[1]) < 1e-4f) ++s.near;
        }
        if (hit) s.hits = s.hits + 1.0f;
        s.count = s.count + 1.0f;
      }
    }
    return s;
  }
};

void finish(Cells& out, size_t i, const Sums& s, const F4& tone) {
  const float n = std::max(s.count, 1.0f);
  const float coverage = s.alpha / n;
  const float hit = s.hits / n;
  // The floor keeps a fully transparent cell from dividing by zero; its sums are 0, so its colour
  // comes out as 0.
  const float d = std::max(f32(0.001), s.alpha);
  const float t = grid_tone_curve(s.lum / d, tone[2], tone[1], tone[0]);
  bool visible = hit > 0.3f;
  float alpha = coverage;
  // Each pixel near the threshold could flip and move the share by 1/n. With 2 such pixels in 100,
  // a share within 0.02 of 0.3 is fragile.
  bool fragile = std::fabs(hit - 0.3f) <= static_cast<float>(s.near) / n + hair;
  // In this mode a cell with coverage under 0.98 ignores the mask and shows when coverage exceeds
  // 0.16. Fuller cells keep the hit rule, with alpha reaching 1 at a share of 0.3.
  if (tone[3] > 0.5f) {
    if (coverage < 0.98f) {
      visible = coverage > 0.16f;
      fragile = near(coverage, 0.16f) || near(coverage, 0.98f);
    } else {
      alpha = clampf(hit / 0.3f, 0, 1);
    }
  }
  out.cell[i] = half4({s.rgb[0] / d, s.rgb[1] / d, s.rgb[2] / d, t});
  out.matte[i] = half4({alpha, visible ? 1.0f : 0.0f, hit, coverage});
  out.fragile[i] = fragile || near(t, 0.78f);
}

}  // namespace

// `slices` changes only the order of the additions, but float sums depend on that order, so it
// should equal the count used for the passes being modelled.
Cells analyse(const std::vector<Rgba>& source, Size size, const blocks::AnalysisParams& a, uint32_t slices) {
  Walker w{source, size, f4(a.size), f4(a.mask), f4(a.tone), f4(a.band), {0, 0, 0}};
  const int side = std::max(2, static_cast<int>(w.band[0]));
  const int W = static_cast<int>(size.width), H = static_cast<int>(size.height);
  // For an image smaller than the band these offsets go negative; texel then clamps them to the
  // border.
  const int ox[4] = {0, W - side, 0, W - side}, oy[4] = {0, 0, H - side, H - side};
  Rgba sum{0, 0, 0, 0};
  if (slices <= 1) {
    for (int k = 0; k < 4; ++k)
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const Rgba c = texel(source, size, ox[k] + x, oy[k] + y);
          for (int j = 0; j < 4; ++j) sum[j] = sum[j] + c[j];
        }
  } else {
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < side; ++x) {
        // Each column is summed on its own before joining the total, as in the split background
        // passes.
        Rgba column{0, 0, 0, 0};
        for (int y = 0; y < side; ++y) {
          const Rgba c = texel(source, size, ox[k] + x, oy[k] + y);
          for (int j = 0; j < 4; ++j) column[j] = column[j] + c[j];
        }
        for (int j = 0; j < 4; ++j) sum[j] = sum[j] + column[j];
      }
  }
  const float n = static_cast<float>(4 * side * side);
  Cells out;
  out.background = half4({sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n});
  // Taken from the half-rounded result rather than the exact mean, because the cell pass reads the
  // background back from a half-float target.
  w.bg = {out.background[0], out.background[1], out.background[2]};
  out.columns = static_cast<uint32_t>(w.sz[3]);
  out.rows = static_cast<uint32_t>(w.mask[3]);
  const size_t cells = size_t{out.columns} * out.rows;
  out.cell.resize(cells);
  out.matte.resize(cells);
  out.fragile.resize(cells);
  for (int cy = 0; cy < static_cast<int>(out.rows); ++cy) {
    for (int cx = 0; cx < static_cast<int>(out.columns); ++cx) {
      const int walked = w.walked(cy);
      Sums s;
      if (slices <= 1) {
        s = w.walk(cx, cy, 0, walked);
      } else {
        const int bands = static_cast<int>(slices);
        for (int k = 0; k < bands; ++k) {
          // Integer division spreads the rows without loss: 10 rows in 4 bands become 0 to 2, 2 to
          // 5, 5 to 7 and 7 to 10.
          const Sums b = w.walk(cx, cy, k * walked / bands, (k + 1) * walked / bands);
          for (int j = 0; j < 3; ++j) s.rgb[j] = s.rgb[j] + b.rgb[j];
          s.lum = s.lum + b.lum;
          s.alpha = s.alpha + b.alpha;
          s.hits = s.hits + b.hits;
          s.count = s.count + b.count;
          s.near += b.near;
        }
      }
      finish(out, static_cast<size_t>(cy) * out.columns + static_cast<size_t>(cx), s, w.tone);
    }
  }
  return out;
}

namespace {

// The blocks as floats plus borrowed cells and atlas, which must outlive it. compose writes to
// `flags`, so one context serves one pixel at a time.
struct Ctx {
  F4 size, grid, style, blk, fg, inner, outer, divider, accent_a, accent_b, accent_c, glow, plate, atl, hdr;
  const Cells* cells;
  const Atlas* atlas;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  float field_drive = 0;
};

// Positions outside the grid map to the nearest border cell, which matters once moves push a
// position off the picture.
std::array<int, 2> cell_at(const Ctx& c, V2 p) {
  return {static_cast<int>(clampf(std::floor(p[0] / c.size[2]), 0, c.grid[0] - 1)),
          static_cast<int>(clampf(std::floor(p[1] / c.size[2]), 0, c.grid[1] - 1))};
}

size_t index_of(const Ctx& c, int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(c.grid[0]) - 1);
  y = std::clamp(y, 0, static_cast<int>(c.grid[1]) - 1);
  return static_cast<size_t>(y) * c.cells->columns + static_cast<size_t>(x);
}

const Rgba& cell(const Ctx& c, int x, int y) { return c.cells->cell[index_of(c, x, y)]; }
const Rgba& matte(const Ctx& c, int x, int y) { return c.cells->matte[index_of(c, x, y)]; }

// The edge strength is worked out only when plate[3] is on; neighbours beyond the grid repeat the
// border cell.
mm::Features features(const Ctx& c, int x, int y) {
  float edge = 0;
  const auto luma = [&](int i, int j) {
    const Rgba& k = cell(c, i, j);
    return mm::moves_luma({k[0], k[1], k[2]});
  };
  if (c.plate[3] > 0.5f) {
    const float dx = luma(x - 1, y) - luma(x + 1, y), dy = luma(x, y - 1) - luma(x, y + 1);
    edge = clampf((std::fabs(dx) + std::fabs(dy)) * 2.6f, 0, 1);
  }
  const Rgba& k = cell(c, x, y);
  return mm::moves_features({k[0], k[1], k[2]}, edge);
}

// Centre of a cell or merged block as a fraction of the picture: x 4, size 2, cell size 10 and
// width 100 give (4 + 1) * 10 / 100 = 0.5.
V2 centre_n(const Ctx& c, float x, float y, float size) {
  return {(x + 0.5f * size) * c.size[2] / std::max(c.size[0], 1.0f),
          (y + 0.5f * size) * c.size[2] / std::max(c.size[1], 1.0f)};
}

float coverage(const Ctx& c, float glyph, float lx, float ly, float em) {
  const float tx = 0.5f + (lx - 0.5f) * (c.atl[3] / em), ty = 0.5f + (ly - 0.5f) * (c.atl[3] / em);
  // Outside its own tile a glyph has no ink; without this test the lookup could run into a
  // neighbouring tile.
  if (tx < 0 || ty < 0 || tx > 1 || ty > 1) return 0;
  const uint32_t g = static_cast<uint32_t>(std::max(glyph, 0.0f));
  const auto uv = qv::test::twin::atlas_tile_uv(c.atl[0], c.atl[1], g, tx, ty);
  return qv::look::atlas_max_bilinear(*c.atlas, uv[0], uv[1]);
}

// Colour is mixed by `a`, but alpha takes the larger value: 0.5 laid over 0.6 stays 0.6 instead of
// building up to 0.8.
void lay(Rgba& acc, V3 rgb, float a) {
  for (int k = 0; k < 3; ++k) acc[k] = mixf(acc[k], rgb[k], a);
  acc[3] = std::max(acc[3], a);
}

// Marks the pixel fragile when `v` is within a hair of a whole number.
void near_whole(mm::Flags& f, float v) {
  const float r = v - std::floor(v);
  f.fragile |= r < 1e-3f || r > 1 - 1e-3f;
}

Pixel compose(Ctx& c, const std::vector<Rgba>& source, Size source_size, V2 p0, bool scale1) {
  // Reset for each pixel; `supported` isn't, and draw checks it after each call.
  c.flags.fragile = false;
  const float cs = c.size[2];
  const bool moves_on = c.moves.active();
  V2 p = p0;
  if (moves_on) {
    V2 guess = p0;
    // Searches backwards for the position that the moves carry to p0. Each round takes the offset
    // of the cell under the guess and subtracts it from p0, not from the last guess, so offsets
    // don't pile up.
    for (int i = 0; i < static_cast<int>(c.outer[3]); ++i) {
      const auto ci = cell_at(c, guess);
      const V2 n = centre_n(c, static_cast<float>(ci[0]), static_cast<float>(ci[1]), 1.0f);
      const auto off = c.moves.offset(c.flags, features(c, ci[0], ci[1]), n[0], n[1], cs, c.size[0], c.size[1]);
      guess = {p0[0] - off[0], p0[1] - off[1]};
      // Near a cell border, rounding could pick the other cell and with it another offset.
      near_whole(c.flags, guess[0] / cs);
      near_whole(c.flags, guess[1] / cs);
    }
    p = guess;
  }

  float m = 1;
  // Without scale1 the source alpha is taken as 1, which is why draw insists on an opaque source
  // in that case.
  if (scale1) m = texel(source, source_size, static_cast<int>(p0[0]), static_cast<int>(p0[1]))[3];
  m = m < 10.0f / 255.0f ? 0.0f : m;
  const float backdrop = c.inner[3] * m;
  Rgba acc{0, 0, 0, 0};
  V3 plate{0, 0, 0};
  if (backdrop > 0.001f) {
    const float dx = p0[0] - c.size[0] * 0.5f, dy = p0[1] - c.size[1] * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    // The vignette blends from inner to outer colour by distance from the centre; at 1920x1080 it
    // runs from 108 to about 1322 pixels.
    const float k = smoothstepf(0.1f * std::min(c.size[0], c.size[1]),
                                0.6f * std::sqrt(c.size[0] * c.size[0] + c.size[1] * c.size[1]), d);
    plate = {mixf(c.inner[0], c.outer[0], k), mixf(c.inner[1], c.outer[1], k), mixf(c.inner[2], c.outer[2], k)};
  }
  lay(acc, plate, backdrop);

  if (backdrop > 0.001f && c.plate[1] > 0) {
    const float s = c.plate[0];
    // The noise is seeded with lattice coordinates and `unit` turns those into output pixels, so
    // the two lattices may differ in scale.
    const float lattice = scale1 ? s : c.hdr[2];
    const float unit = scale1 ? 1.0f : c.hdr[3];
    float k[2];
    for (int i = 0; i < 2; ++i) {
      // Finds the nearest dot: with spacing 8 and position 21, q is 2.125, so dot 2 is chosen,
      // centred at 20 when the lattice is also 8. A fraction near one half could round either way.
      const float q = (p[i] - s * 0.5f) / s;
      const float r = q - std::floor(q);
      c.flags.fragile |= std::fabs(r - 0.5f) < 1e-3f;
      k[i] = std::max(std::nearbyint(q), 0.0f);
    }
    const float cx = k[0] * lattice + lattice * 0.5f, cy = k[1] * lattice + lattice * 0.5f;
    const float dx = cx * unit, dy = cy * unit;
    const bool inside = dx >= 0 && dy >= 0 && dx < c.size[0] && dy < c.size[1];
    if (inside) {
      const auto under = cell_at(c, {dx, dy});
      c.flags.fragile |= c.cells->fragile[index_of(c, under[0], under[1])];
      // Dots appear only over cells that aren't visible, and about 35 percent of places stay
      // empty. Other seeds at the same place give separate draws for glyph and colour.
      if (matte(c, under[0], under[1])[1] < 0.5f && noise(cx, cy, 7) >= 0.35f) {
        const float glyph = c.plate[2] + std::floor(2.0f * noise(cx, cy, 13));
        const float h = noise(cx, cy, 21);
        V3 rgb = decode_display3({140.0f / 255.0f, 220.0f / 255.0f, 240.0f / 255.0f});
        float opacity = c.plate[1] * 0.85f;
        if (h < 0.62f) {
          rgb = decode_display3({120.0f / 255.0f, 200.0f / 255.0f, 130.0f / 255.0f});
          opacity = c.plate[1];
        } else if (h < 0.86f) {
          rgb = decode_display3({220.0f / 255.0f, 90.0f / 255.0f, 90.0f / 255.0f});
          opacity = c.plate[1] * 0.7f;
        }
        const float a = coverage(c, glyph, 0.5f + (p[0] - dx) / s, 0.5f + (p[1] - dy) / s, 0.7f) * opacity;
        lay(acc, rgb, a);
      }
    }
  }

  const auto ci = cell_at(c, p);
  near_whole(c.flags, p[0] / cs);
  near_whole(c.flags, p[1] / cs);
  float ox = static_cast<float>(ci[0]), oy = static_cast<float>(ci[1]);
  float size = 1;
  c.flags.fragile |= c.cells->fragile[index_of(c, ci[0], ci[1])];
  float tone = cell(c, ci[0], ci[1])[3];
  // A hidden cell gets alpha 0, which skips its box and glyph below.
  float alpha = matte(c, ci[0], ci[1])[1] > 0.5f ? matte(c, ci[0], ci[1])[0] : 0.0f;
  if (c.blk[0] > 0) {
    // Rounds down to the block's even corner, so cell 5 belongs to the block at 4 and all four
    // cells reach the same decision.
    const int sx = ci[0] / 2 * 2, sy = ci[1] / 2 * 2;
    // The block has to fit whole: with 9 columns, the last one at index 8 is never merged.
    if (static_cast<float>(sx) < c.grid[0] - 1 && static_cast<float>(sy) < c.grid[1] - 1) {
      const float fx = static_cast<float>(sx), fy = static_cast<float>(sy);
      float deal = 0;
      const float deals = c.blk[1];
      if (deals > 0) {
        // The noise shifts each block's switching moment so they don't all change together. The
        // next line wraps the step: with 4 deals, 30 becomes 2. For a whole number of deals,
        // raising c.size[3] by 1 gives the same deal again.
        const float raw = std::floor(c.size[3] * deals + 30.0f * noise(fx, fy, 53));
        deal = raw - deals * std::floor(raw / deals);
      }
      if (noise(fx, fy, 11.0f + deal) < c.blk[0]) {
        bool visible = true;
        float tones = 0, alphas = 0;
        for (int j = 0; j < 4; ++j) {
          const int x = sx + j % 2, y = sy + j / 2;
          c.flags.fragile |= c.cells->fragile[index_of(c, x, y)];
          // One hidden cell is enough to cancel the merge, leaving all four as single cells.
          visible = visible && matte(c, x, y)[1] > 0.5f;
          tones = tones + cell(c, x, y)[3];
          alphas = alphas + matte(c, x, y)[0];
        }
        if (visible) {
          ox = fx;
          oy = fy;
          size = 2;
          tone = tones / 4.0f;
          alpha = alphas / 4.0f;
        }
      }
    }
  }

  if (alpha > 0.001f) {
    const float full = size * cs;
    const float qx = p[0] - ox * cs, qy = p[1] - oy * cs;
    float lx = clampf(qx / full, 0, 1), ly = clampf(qy / full, 0, 1);
    const float emissive = mixf(1.0f, c.hdr[0], tone);
    const float thickness = c.style[1];
    // The divider is laid over the whole box and the fill then covers all but a strip on the far
    // sides: a box of 20 with thickness 2 is filled from 0 to 18.
    if (thickness > 0 && c.style[2] > 0) lay(acc, {c.divider[0], c.divider[1], c.divider[2]}, c.style[2] * alpha);
    c.flags.near(qx, full - thickness);
    c.flags.near(qy, full - thickness);
    if (qx <= full - thickness && qy <= full - thickness) {
      lay(acc, {c.fg[0] * emissive, c.fg[1] * emissive, c.fg[2] * emissive},
          clampf(mixf(c.grid[2], c.grid[3], tone), 0, 1) * alpha);
      if (c.glow[3] > 0 && tone >= c.hdr[1]) {
        const float g = 0.85f * c.glow[3] * smoothstepf(c.hdr[1], 1.0f, tone) * alpha;
        // Glow adds to the colour without touching alpha, so values can exceed 1.
        for (int k = 0; k < 3; ++k) acc[k] = acc[k] + c.glow[k] * g;
      }
    }
    const float count = std::max(c.style[3], 1.0f);
    // Seeded by the box origin, so all its pixels agree on one glyph. As noise stays below 1, the
    // index never reaches `count`.
    float index = std::floor(noise(ox, oy, c.blk[2]) * count);
    const float pick = noise(ox, oy, 3);
    V3 ink = {c.accent_c[0], c.accent_c[1], c.accent_c[2]};
    if (pick < 0.3333f)
      ink = {c.accent_a[0], c.accent_a[1], c.accent_a[2]};
    else if (pick < 0.6667f)
      ink = {c.accent_b[0], c.accent_b[1], c.accent_b[2]};
    float field_alpha = 1;
    bool clipped = false;
    if (c.field.active()) {
      // Runs from 0 at the first column to 1 at the last; the floor avoids dividing by zero in a
      // grid one cell wide.
      const float nx = ox / std::max(1.0f, c.grid[0] - 1.0f), ny = oy / std::max(1.0f, c.grid[1] - 1.0f);
      const float tv = c.field.pump(tone);
      const float f = c.field.at(c.flags, nx, ny, c.field.phase(), tv);
      float idx = tv * (count - 1.0f);
      if (c.field.mode_on()) {
        // Replace mode uses the field alone; otherwise it shifts the tone's index. With count 10,
        // tv 0.5, f 0.2 and drive 0.25 the index is 4.5 + 0.5 = 5.
        idx = c.field.replace() ? f * (count - 1.0f) : tv * (count - 1.0f) + f * c.field_drive * count;
      }
      c.flags.fragile |= std::fabs(idx - std::floor(idx) - 0.5f) < 1e-3f;
      index = clampf(std::nearbyint(idx), 0, count - 1.0f);
      const auto gap = c.field.gap_factors(c.flags, f);
      const auto reveal = c.field.reveal_factors(c.flags, nx, ny, tv);
      field_alpha = gap[0] * reveal[0];
      if (gap[1] != 1.0f) {
        // Dividing the distance from the centre shrinks the glyph: at a factor of 0.5, position 1
        // becomes 1.5 and is clipped.
        lx = ((lx - 0.5f) * full / std::max(0.05f, gap[1])) / full + 0.5f;
        ly = ((ly - 0.5f) * full / std::max(0.05f, gap[1])) / full + 0.5f;
        clipped = lx < 0 || ly < 0 || lx > 1 || ly > 1;
      }
      if (c.field.palette_on()) ink = c.field.palette_color(c.field.replace() ? f : tv);
    }
    if (moves_on) {
      const V2 n = centre_n(c, ox, oy, size);
      // 1.6 times 0.625 is 1, so a size_factor equal to the base passed in leaves the glyph at its
      // normal size.
      const float factor =
          1.6f * c.moves.size_factor(c.flags, features(c, static_cast<int>(ox), static_cast<int>(oy)), 0.625f, n[0], n[1]);
      lx = 0.5f + (lx - 0.5f) / std::max(factor, 0.05f);
      ly = 0.5f + (ly - 0.5f) / std::max(factor, 0.05f);
      clipped = clipped || lx < 0 || ly < 0 || lx > 1 || ly > 1;
    }
    if (!clipped) {
      // The tone lifts the ink: with style[0] and alpha at 1, a tone of 0 gives 0.55, while a tone
      // of 1 gives 1.1, clamped to 1.
      const float a = clampf(c.style[0] * (0.55f + 0.55f * tone) * alpha, 0, 1) * coverage(c, index, lx, ly, 0.6f) *
                      field_alpha;
      lay(acc, {ink[0] * emissive, ink[1] * emissive, ink[2] * emissive}, a);
    }
  }

  Rgba out = acc;
  // Divides the colour by alpha when blk[3] is on; almost empty pixels become black instead of
  // dividing by nearly zero.
  if (c.blk[3] > 0.5f) {
    for (int k = 0; k < 3; ++k) out[k] = acc[3] > 0.0001f ? acc[k] / acc[3] : 0.0f;
  }
  return {half4(out), c.flags.fragile};
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size out,
                                       const Cells& cells, const Atlas& atlas, const Blocks& b, bool scale1) {
  if (!scale1)
    for (const Rgba& px : source)
      if (px[3] != 1.0f) return std::nullopt;
  Ctx c{f4(b.pc.size),    f4(b.pc.grid),    f4(b.pc.style),   f4(b.pc.blocks),  f4(b.pc.fg),
        f4(b.pc.bgInner), f4(b.pc.bgOuter), f4(b.pc.divider), f4(b.pc.accentA), f4(b.pc.accentB),
        f4(b.pc.accentC), f4(b.pc.glow),    f4(b.pc.plate),   f4(b.pc.atlas),   f4(b.pc.hdr),
        &cells,           &atlas,           mm::Field(b.field), mm::Moves(b.moves), {}};
  c.field_drive = f32(b.field.f0.z);
  const auto& fp = b.field;
  // These field settings aren't modelled, so the call gives up before composing a pixel.
  if (fp.f1.w > 0.001 || fp.f2.x > 0.001 || fp.f4.x > 0.001 || fp.f2.y > 0.001 || fp.f2.w > 0.001 ||
      (fp.f0.x > 0.5 && fp.f0.y > 1.5))
    return std::nullopt;
  std::vector<Pixel> px;
  px.reserve(size_t{out.width} * out.height);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      px.push_back(compose(c, source, source_size, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}, scale1));
      // Composing a pixel can reveal an unsupported case; the pixels gathered so far are then
      // dropped.
      if (!c.flags.supported) return std::nullopt;
    }
  return px;
}

}  // namespace qv::fx::pixel_code::model
