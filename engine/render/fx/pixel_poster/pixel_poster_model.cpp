/*
 * Computes the poster on the CPU, pixel by pixel, from the same blocks the shader programs get. A
 * pixel is first traced to the cell that covers it, that cell is averaged to a colour and
 * coverage, and its tone becomes ink. Ink then picks the palette entry, pattern and mark size, and
 * the mark is laid over the fill. Along the way, values near a threshold are reported to shared
 * flags, since a tiny rounding difference there could flip the result.
 */
#include "render/fx/pixel_poster/pixel_poster_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::pixel_poster::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

// Repeatable noise from 0 up to 1. The fused multiply-add rounds once where separate operations
// would round twice; the large factor magnifies such differences, so the order of operations must
// stay.
float hash(float x, float y) {
  return fractf(look::repro_sin(std::fma(y, f32(311.7), x * f32(127.1))) * f32(43758.5453123));
}

struct Cell {
  V3 colour{};
  float coverage = 0;
};

// Holds one draw's unpacked inputs and the flags gathered over its pixels. It is filled by
// position in draw below, so the order of the members matters.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  V4 size, tone, grid, ctrl, patc, palCount, paper, cust, loops;
  std::array<V4, 3> pat;
  std::array<V4, 6> pal;
  std::array<float, 96> rows;
  float edge;
  bool canvas;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  bool scaled = false;

  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, src, x, y); }
  Cell average(float cx, float cy) const {
    const float e = edge, ox = cx * e, oy = cy * e, t = e / 4.0f;
    // Five taps stand for the whole cell: its centre and four points a quarter in from the edges.
    // nearbyint sends halves to the even neighbour by default, so with an edge of 22 in cell 0,
    // 5.5 reads texel 6 and 16.5 reads 16.
    const V2 taps[5] = {{e / 2.0f, e / 2.0f}, {t, t}, {e - t, t}, {t, e - t}, {e - t, e - t}};
    V3 rgb{};
    float a = 0;
    for (const V2& tap : taps) {
      const Rgba s = at(static_cast<int>(std::nearbyint(ox + tap[0])), static_cast<int>(std::nearbyint(oy + tap[1])));
      // Weighting by alpha keeps transparent texels from darkening the average. The small floor on
      // the divisor below avoids dividing by zero in an empty cell.
      for (int i = 0; i < 3; ++i) rgb[i] += s[i] * s[3];
      a += s[3];
    }
    const float d = std::max(f32(0.001), a);
    return {{rgb[0] / d, rgb[1] / d, rgb[2] / d}, 0.2f * a};
  }
  Rgba read(float x, float y) const {
    const float rx = canvas ? static_cast<float>(src.width) / size[0] : 1.0f;
    const float ry = canvas ? static_cast<float>(src.height) / size[1] : 1.0f;
    // Clamps in output pixels before scaling to source texels, so positions outside the picture
    // read its border.
    const float qx = clampf(x, 0, size[0] - 1), qy = clampf(y, 0, size[1] - 1);
    return at(static_cast<int>(std::floor(qx * rx)), static_cast<int>(std::floor(qy * ry)));
  }
  mm::Features features(float x, float y) const {
    return qv::test::twin::moves_features_at([&](float ax, float ay) { return read(ax, ay); }, x, y,
                                             canvas ? paper[3] : 1.0f, cust[3] > 0.5f);
  }
  // Cells below 10/255 coverage get no alpha; others are opaque unless the paper is transparent,
  // when they keep their own coverage.
  float plate(float coverage) {
    flags.near(coverage, 10.0f / 255.0f);
    if (coverage < 10.0f / 255.0f) return 0;
    return size[3] > 0.5f ? coverage : 1.0f;
  }
  // Full ink at the middle of each period, falling off softly over 0.035 on either side of
  // half-width w.
  float stripe(float t, float w) const { return 1.0f - smoothstepf(w - f32(0.035), w + f32(0.035), std::fabs(fractf(t) - 0.5f)); }
  float dot(float gx, float gy, float r) const {
    const float dx = fractf(gx) - 0.5f, dy = fractf(gy) - 0.5f;
    return 1.0f - smoothstepf(r - f32(0.04), r + f32(0.04), std::sqrt(dx * dx + dy * dy));
  }
  void near_whole(float v) { flags.near(v, std::nearbyint(v)); }

  float mark(float id, float u, float v, float tone_v) {
    if (id > 99.5f) {
      // Tile ids start at 100; the clamp keeps the slot inside the 96 stored rows.
      const int slot = static_cast<int>(clampf(id - 100.0f, 0, 11));
      // The tile repeats cust[1] times across the mark. With 3 repeats, u = 0.5 gives 1.5, whose
      // fraction 0.5 lands in column 4.
      const float g0 = fractf(u * std::max(1.0f, cust[1])), g1 = fractf(v * std::max(1.0f, cust[1]));
      if (scaled) near_whole(8.0f * g0), near_whole(8.0f * g1);
      const int x = static_cast<int>(clampf(std::floor(8.0f * g0), 0, 7));
      const int y = static_cast<int>(clampf(std::floor(8.0f * g1), 0, 7));
      const auto r = static_cast<uint32_t>(rows[static_cast<size_t>(slot * 8 + y)]);
      // The high bit is the leftmost pixel: row 17 is 00010001 in binary and inks columns 3 and 7.
      return static_cast<float>((r >> (7 - x)) & 1u);
    }
    const float f = std::max(1.0f, grid[1]), w = clampf(grid[2], f32(0.02), f32(0.45));
    const float gx = u * f, gy = v * f;
    switch (static_cast<int>(std::nearbyint(id))) {
      case 0: return dot(gx, gy, f32(0.30));
      case 1: return stripe((u + v) * f, w);
      case 2: return stripe(v * f, w);
      case 3:
        if (scaled) near_whole(gx), near_whole(gy);
        return ((static_cast<int>(std::floor(gx)) + static_cast<int>(std::floor(gy))) % 2) != 0 ? 1.0f : 0.0f;
      case 4: return std::max(stripe(u * f, w), stripe(v * f, w));
      // Dots grow as tone darkens, from radius 0.08 at tone 1 to 0.5 at tone 0, where neighbouring
      // dots touch.
      case 5: return dot(gx, gy, mixf(f32(0.08), 0.5f, clampf(1.0f - tone_v, 0, 1)));
      case 6: {
        const float tri = std::fabs(2.0f * fractf(u * f) - 1.0f);
        // Squeezes the triangle wave from 0..1 to 0.15..0.85, so the line's centre stays off the
        // top and bottom of its tile.
        const float line = 0.5f + (tri - 0.5f) * f32(0.7);
        return 1.0f - smoothstepf(w, w + f32(0.05), std::fabs(fractf(v * f) - line));
      }
      case 7: {
        const float dx = fractf(gx) - 0.5f, dy = fractf(gy) - 0.5f, bar = w + f32(0.06);
        for (float a : {std::fabs(dx), std::fabs(dy)}) flags.near(a, bar), flags.near(a, f32(0.34));
        return ((std::fabs(dy) < bar && std::fabs(dx) < f32(0.34)) || (std::fabs(dx) < bar && std::fabs(dy) < f32(0.34)))
                   ? 1.0f : 0.0f;
      }
      case 8: {
        const float dx = u - 0.5f, dy = v - 0.5f;
        return stripe(std::sqrt(dx * dx + dy * dy) * f, w);
      }
      case 9: {
        float dx = fractf(gx), dy = fractf(gy);
        const float seed = grid[3];
        // Mirrors about half the tiles at random by seed. The arcs are quarter circles of radius
        // 0.5 round two opposite corners, so they meet the tile edges at their midpoints and join
        // up whichever way a tile is turned.
        if (hash(std::floor(gx) + seed, std::floor(gy) + f32(0.31) * seed) < 0.5f) dx = 1.0f - dx;
        const float r = std::min(std::fabs(std::sqrt(dx * dx + dy * dy) - 0.5f),
                                 std::fabs(std::sqrt((dx - 1) * (dx - 1) + (dy - 1) * (dy - 1)) - 0.5f));
        return 1.0f - smoothstepf(w, w + f32(0.06), r);
      }
      default: return 1.0f;
    }
  }

  Rgba sample(float px_, float py_) {
    const float cs = grid[0];
    const V3 pap{paper[0], paper[1], paper[2]};
    const bool transparent = size[3] > 0.5f, marks_only = palCount[3] > 0.5f;
    const float own_x = std::floor(px_ / cs), own_y = std::floor(py_ / cs);
    float qx = px_, qy = py_;
    // Searches backwards for the cell whose move puts it over this pixel. It takes a cell's offset
    // off the pixel position and sees which cell that lands in; landing in the same one settles
    // it, otherwise the landing cell is tried next, up to loops[0] times.
    if (moves.active()) {
      float ox = own_x * cs, oy = own_y * cs;
      bool landed = false;
      for (int i = 0; i < static_cast<int>(loops[0]); ++i) {
        const auto off = moves.offset(flags, features(ox, oy), ox / size[0], oy / size[1], cs, size[0], size[1]);
        const float sx = px_ - off[0], sy = py_ - off[1];
        const float ax = std::floor(sx / cs) * cs, ay = std::floor(sy / cs) * cs;
        if (std::fabs(ax - ox) <= 0.5f && std::fabs(ay - oy) <= 0.5f) {
          qx = sx, qy = sy, landed = true;
          break;
        }
        ox = ax, oy = ay;
      }
      // With no settled cell, or one outside the picture, the pixel shows paper, with alpha from
      // the cell it lies in.
      if (!landed || ox < 0 || oy < 0 || ox >= size[0] || oy >= size[1])
        return {pap[0], pap[1], pap[2], plate(average(own_x, own_y).coverage)};
    }
    const float cx = std::floor(qx / cs), cy = std::floor(qy / cs);
    const Cell cell = average(cx, cy);
    // The floor on gamma avoids dividing by zero.
    float v = std::pow(clampf(luminance(cell.colour), 0, 1), 1.0f / std::max(tone[2], f32(0.0001)));
    // Contrast pivots on mid grey: 100 doubles the distance from 0.5 and -100 flattens everything
    // to it. Brightness of 100 adds a full 1.
    v = (v - 0.5f) * (1.0f + tone[1] / 100.0f) + 0.5f + tone[0] / 100.0f;
    float t = clampf(v, 0, 1);
    if (tone[3] > 0.5f) t = 1.0f - t;
    const float pl = plate(cell.coverage);
    flags.near(cell.coverage, f32(0.08));
    if (ctrl[3] > 0.5f) flags.near(t, ctrl[2]);
    // Nearly empty cells become paper, as do cells at or above the threshold when dropout is on.
    // This uses the tone after inversion, so inverting swaps which end drops out.
    if (cell.coverage <= f32(0.08) || (ctrl[3] > 0.5f && t >= ctrl[2]))
      return {pap[0], pap[1], pap[2], transparent ? 0.0f : pl};

    const float ink0 = clampf(1.0f - t, 0, 1);
    // A shade of -1 means the field chose no colour, and the palette match below stands.
    float ink = ink0, mark_alpha = 1, mark_scale = 1, shade = -1;
    bool driven = false;
    if (field.active()) {
      const float centre_x = cx * cs + cs / 2.0f, centre_y = cy * cs + cs / 2.0f;
      const float nx = clampf(centre_x / std::max(1.0f, size[0] - 1.0f), 0, 1);
      const float ny = clampf(centre_y / std::max(1.0f, size[1] - 1.0f), 0, 1);
      // The field is sampled with the pumped ink, and its answer sets the blended ink, the gaps
      // and the reveal, so these calls depend on their order.
      const float fv = field.pump(ink0);
      const float f = field.at(flags, nx, ny, field.phase(), fv);
      ink = field.blend_unit(fv, f);
      const auto gap = field.gap_factors(flags, f);
      mark_alpha = gap[0] * field.reveal_factors(flags, nx, ny, fv)[0];
      mark_scale = gap[1];
      driven = true;
      if (field.palette_on()) shade = field.replace() ? f : fv;
    }
    ink = clampf(ink, 0, 1);
    // When the field drives the ink, the halftone dot must follow that ink and not the cell's
    // original tone.
    const float mark_tone = driven ? 1.0f - ink : t;

    // An empty palette still uses one entry, which pack_params leaves black.
    const int k = static_cast<int>(clampf(palCount[0], 1, 6));
    V3 entry{pal[0][0], pal[0][1], pal[0][2]};
    if (palCount[2] > 0.5f) {
      if (ink > 0 && ink < 1) near_whole(ink * static_cast<float>(k));
      // Ink of exactly 1 would index one past the end: with 6 colours it gives 6, held at 5.
      const int i = std::clamp(static_cast<int>(std::floor(ink * static_cast<float>(k))), 0, k - 1);
      entry = {pal[i][0], pal[i][1], pal[i][2]};
    } else {
      float best = 1e30f, second = 1e30f;
      for (int i = 0; i < k; ++i) {
        const float dr = pal[i][0] - cell.colour[0], dg = pal[i][1] - cell.colour[1], db = pal[i][2] - cell.colour[2];
        const float dd = dr * dr + dg * dg + db * db;
        if (dd < best) {
          second = best, best = dd;
          entry = {pal[i][0], pal[i][1], pal[i][2]};
        } else {
          second = std::min(second, dd);
        }
      }
      // Two palette colours almost equally close to the cell could swap on rounding alone, so the
      // result is marked fragile.
      if (second - best < 1e-5f) flags.fragile = true;
    }
    if (shade >= 0) entry = field.palette_color(shade);
    const float follow = clampf(patc[3], 0, 1);
    const V3 fill{mixf(entry[0], cell.colour[0], follow), mixf(entry[1], cell.colour[1], follow),
                  mixf(entry[2], cell.colour[2], follow)};

    const int m = std::max(1, static_cast<int>(patc[0]));
    const float seed = grid[3];
    // Ink held at either end of the clamp picks its band the same way on both sides.
    if (ink > 0 && ink < f32(0.9999)) near_whole(ink * static_cast<float>(m));
    // Splits ink into m equal bands, light to dark: 0.5 with 6 patterns picks band 3. The 0.9999
    // limit keeps full ink in the last band.
    int band = static_cast<int>(std::floor(clampf(ink, 0, f32(0.9999)) * static_cast<float>(m)));
    // A share patc[1] of the cells swaps to the band just above or below, which breaks up flat
    // areas. The clamp turns a step past either end into no change.
    if (hash(cx + f32(1.7) * seed, cy + 3.0f) < patc[1]) {
      band += hash(f32(1.31) * cx + seed, f32(1.31) * cy + 9.0f) > 0.5f ? 1 : -1;
      band = std::clamp(band, 0, m - 1);
    }
    const float id = pat[static_cast<size_t>(band / 4)][static_cast<size_t>(band % 4)];

    // At ramp 0 marks keep full size; at 1 the size follows ink to the power 0.85.
    float ms = mixf(1.0f, std::pow(ink, f32(0.85)), clampf(ctrl[0], 0, 1));
    if (ctrl[1] > f32(0.001)) {
      const float gate = hash(cx + f32(2.3) * seed, cy + 27.0f);
      // A higher pulse setting lets more cells breathe, since the hash gate has to pass 1 - pulse.
      // Each has its own phase, and darker cells shrink further: full ink can go down to nothing.
      const float joins = smoothstepf(1.0f - ctrl[1], f32(1.001), gate);
      const float phase = hash(cx + 11.0f, cy + seed) * f32(6.28318);
      const float wave = 0.5f + 0.5f * std::sin(size[2] + phase);
      ms *= 1.0f - joins * (f32(0.35) + f32(0.65) * ink) * wave;
    }
    const float ox = cx * cs, oy = cy * cs;
    // 0.625 times 1.6 is about 1, so a factor that comes back equal to the 0.625 passed in leaves
    // the mark size alone.
    if (moves.active()) ms *= moves.size_factor(flags, features(ox, oy), f32(0.625), ox / size[0], oy / size[1]) * f32(1.6);
    ms *= mark_scale;
    const float gain = std::max(cust[2], 0.0f);
    flags.near(ms, f32(0.03));
    // Leaves before the division by ms below, so a vanishing mark cannot blow up the coordinates;
    // the cell shows bare fill or paper.
    if (ms <= f32(0.03)) {
      const V3 c = marks_only ? pap : V3{fill[0] * gain, fill[1] * gain, fill[2] * gain};
      return {c[0], c[1], c[2], transparent && marks_only ? 0.0f : pl};
    }
    // Dividing by the scale shrinks the mark about the cell centre: at 0.5, positions 0.25 to 0.75
    // cover the whole mark and anything beyond falls outside 0..1 and gets no ink.
    const float u = ((qx - ox) / cs - 0.5f) / ms + 0.5f, w = ((qy - oy) / cs - 0.5f) / ms + 0.5f;
    // A mark scale of exactly 1 leaves uv the same on both sides; others went through pow, sin or the moves.
    scaled = ms != 1.0f;
    if (scaled)
      for (float a : {u, w}) flags.near(a, 0), flags.near(a, 1);
    float coverage = (u >= 0 && w >= 0 && u <= 1 && w <= 1) ? mark(id, u, w, mark_tone) : 0.0f;
    coverage *= mark_alpha;

    const float strength = clampf(patc[2], 0, 1);
    V3 mark_colour{};
    // Dark fills get a lighter mark and others a darker one, so it stays visible. At strength 0.7
    // a dark fill moves 35% towards white and a light one keeps 61.5%.
    const bool dark = luminance(fill) < f32(0.28);
    flags.near(luminance(fill), f32(0.28));
    for (int i = 0; i < 3; ++i)
      mark_colour[i] = dark ? mixf(fill[i], 1.0f, 0.5f * strength) : fill[i] * (1.0f - f32(0.55) * strength);
    Rgba out{};
    for (int i = 0; i < 3; ++i) {
      const float base = marks_only ? pap[i] : fill[i] * gain;
      const float ink_colour = (marks_only ? fill[i] : mark_colour[i]) * gain;
      // With marks alone on transparent paper the colour is left unmixed and coverage goes into
      // alpha, so no paper colour bleeds into soft edges.
      out[i] = transparent && marks_only ? std::max(ink_colour, 0.0f) : std::max(mixf(base, ink_colour, coverage), 0.0f);
    }
    out[3] = transparent && marks_only ? pl * coverage : pl;
    return out;
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& b) {
  const auto& p = b.params;
  // The output size comes from the block, so it must be the one the block was packed for.
  const Size out{static_cast<uint32_t>(p.size.x), static_cast<uint32_t>(p.size.y)};
  const bool canvas = !(source_size == out);
  // The tap spacing is in source texels on the canvas path and in output pixels when the sizes
  // match.
  Ctx c{source, source_size, f4(p.size), f4(p.tone), f4(p.grid), f4(p.ctrl), f4(p.patc), f4(p.palCount), f4(p.paper),
        f4(p.cust), f4(p.loops), {f4(p.pat0), f4(p.pat1), f4(p.pat2)},
        {f4(p.pal0), f4(p.pal1), f4(p.pal2), f4(p.pal3), f4(p.pal4), f4(p.pal5)}, {},
        canvas ? f32(p.source.x) : f32(p.grid.x), canvas, mm::Field(b.field), mm::Moves(b.moves), {}};
  for (size_t v = 0; v < 24; ++v) {
    const V4 r = f4(p.crows[v]);
    for (size_t i = 0; i < 4; ++i) c.rows[4 * v + i] = r[i];
  }
  const float s = c.paper[3];
  // Reduced scales average more samples, as one output pixel covers more of the picture: 0.5 gives
  // n = 2, 0.3 gives 4, and smaller scales stay at 4.
  const int n = s >= 1.0f ? 1 : std::min(4, static_cast<int>(std::ceil(1.0f / s)));
  return test::averaged_pixels<Pixel>(out, n, c.flags, [&](float x, float y) { return c.sample(x, y); });
}

}  // namespace qv::fx::pixel_poster::model
