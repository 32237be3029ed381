/*
 * Computes on the CPU the pixels the mosaic shaders should produce, so that the two can be
 * compared. draw fills a Model from the same blocks the GPU gets, analyses the picture into cells,
 * field and melt columns, turns instances into rectangles and paints these in order over the
 * plate. Values are rounded to half floats wherever the GPU stores them in a texture. The shared
 * flags collect two things on the way: decisions too close to call, and features the model does
 * not support, for which draw returns nothing.
 */
#include "render/fx/scatter_mosaic/scatter_mosaic_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::scatter_mosaic::model {

namespace {

using look::f32;
namespace mm = motion::model;
using V4 = std::array<float, 4>;

constexpr float tau = f32(6.28318530718);
// Holds the numbers 0 to 63 once each, indexed as row * 8 + column, so an 8 by 8 group of cells
// sees 64 evenly spaced thresholds.
constexpr uint32_t bayer8[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                 12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

using qv::test::twin::f4, qv::test::twin::clampf, qv::test::twin::mixf;
// The work targets are half-float textures, so a value that passes through one has to be rounded
// the same way here.
V4 halfs(V4 v) { return {look::round_half(v[0]), look::round_half(v[1]), look::round_half(v[2]), look::round_half(v[3])}; }
float luminance(float r, float g, float b) { return r * f32(0.2126) + g * f32(0.7152) + b * f32(0.0722); }

// A mark in output pixels. The colour is not multiplied by its alpha, and paper marks are those
// that uncover the paper instead of inking it.
struct Rect {
  float x0, y0, x1, y1;
  V4 colour;
  bool paper;
  bool trig = false;  // placed with the platform sine and cosine
};

// Holds the picture by reference, so the picture has to outlive it. analyse must run before
// place_mark, which reads the three grids. draw fills the members by position, so their order
// matters.
struct Model {
  const std::vector<Rgba>& px;
  Size pic;
  V4 size, cell, tone, place, drift, fg, bg, hdr;
  mm::Field fieldm;
  mm::Moves moves;
  mm::Flags flags;
  int cols, rows;
  std::vector<V4> cells, field, melt;

  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, pic, x, y); }
  // A number from 0 to 1 for a cell, with the third argument as salt so that separate choices for
  // one cell are independent. The unsigned arithmetic wraps on purpose and has to match the shader
  // bit for bit. The largest integers round up to exactly 1 in the float conversion.
  float hash(int a, int b, int c) const {
    const uint32_t seed = static_cast<uint32_t>(static_cast<int32_t>(cell[3]));
    const uint32_t s = static_cast<uint32_t>(a) * 374761393u + static_cast<uint32_t>(b) * 668265263u +
                       static_cast<uint32_t>(c) * 362437u + seed * 1013904223u;
    const uint32_t t1 = s + 0x6d2b79f5u;
    const uint32_t t2 = (t1 ^ (t1 >> 15)) * (1u | t1);
    const uint32_t t3 = (t2 + ((t2 ^ (t2 >> 7)) * (61u | t2))) ^ t2;
    return static_cast<float>(t3 ^ (t3 >> 14)) / 4294967296.0f;
  }
  // Multiplying by alpha makes a transparent cell count as light, so it attracts no ink.
  float darkness(const V4& c) const { return (1.0f - clampf(luminance(c[0], c[1], c[2]), 0, 1)) * clampf(c[3], 0, 1); }
  // Contrast turns about the middle tone: with contrast 1.4 and threshold offset 0, a darkness of
  // 0.75 becomes 0.25 * 1.4 + 0.5 = 0.85.
  float dark(float d) const { return clampf((d - 0.5f) * tone[0] + 0.5f + tone[1], 0, 1); }
  // Ordered dither. With dither 1 the edge runs from 0.5 / 64 = 0.008 to 63.5 / 64 = 0.992 over
  // the 8 by 8 group; with dither 0 it is 0.5 everywhere. A tone equal to the edge stays off, and
  // the flags are told how close the decision was.
  bool on(float dk, int c, int r) {
    const float edge = 0.5f + ((static_cast<float>(bayer8[(((r % 8) + 8) % 8) * 8 + (((c % 8) + 8) % 8)]) + 0.5f) / 64.0f - 0.5f) * tone[2];
    flags.near(dk, edge);
    return dk > edge;
  }
  V4 tap(float u, float v) const {
    const float x = u * static_cast<float>(pic.width) - 0.5f, y = v * static_cast<float>(pic.height) - 0.5f;
    const float ax = std::floor(x), ay = std::floor(y);
    // The weights are rounded to steps of 1/256 to follow the limited precision of a GPU's linear
    // sampler.
    const float fx = std::nearbyint((x - ax) * 256.0f) / 256.0f, fy = std::nearbyint((y - ay) * 256.0f) / 256.0f;
    const int ix = static_cast<int>(ax), iy = static_cast<int>(ay);
    V4 out{};
    for (int k = 0; k < 4; ++k)
      out[k] = mixf(mixf(at(ix, iy)[k], at(ix + 1, iy)[k], fx), mixf(at(ix, iy + 1)[k], at(ix + 1, iy + 1)[k], fx), fy);
    return out;
  }
  // Alpha of the picture at an output pixel. The weights are not rounded as in tap, because the
  // plate program is bound without a sampler and has to blend texels itself.
  float cover(float fx, float fy) const {
    if (hdr[2] <= 0) return at(static_cast<int>(fx), static_cast<int>(fy))[3];
    const float x = fx / hdr[2] - 0.5f, y = fy / hdr[3] - 0.5f;
    const float ax = std::floor(x), ay = std::floor(y), tx = x - ax, ty = y - ay;
    const int ix = static_cast<int>(ax), iy = static_cast<int>(ay);
    return mixf(mixf(at(ix, iy)[3], at(ix + 1, iy)[3], tx), mixf(at(ix, iy + 1)[3], at(ix + 1, iy + 1)[3], tx), ty);
  }

  // Fills cells, then field, then melt; the melt columns search the finished field for inked
  // cells.
  void analyse() {
    cells.resize(static_cast<size_t>(cols * rows));
    field.resize(cells.size());
    // The centre of the cell and the middles of its four quarters.
    const float offs[5][2] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        float rgb[3] = {0, 0, 0}, a = 0;
        for (const auto& o : offs) {
          const V4 t = tap((static_cast<float>(c) + o[0]) / size[2], (static_cast<float>(r) + o[1]) / size[3]);
          // Colour is weighted by alpha, so transparent samples do not tint the mean.
          for (int k = 0; k < 3; ++k) rgb[k] += t[k] * t[3];
          a += t[3];
        }
        // The bound keeps a fully transparent cell from dividing by zero; its colour comes out as
        // 0.
        const float d = std::max(f32(0.001), a);
        const V4 cellv = halfs({rgb[0] / d, rgb[1] / d, rgb[2] / d, a / 5.0f});
        cells[static_cast<size_t>(r * cols + c)] = cellv;
        // Uses the rounded cell, since the field pass reads it back from the half-float texture.
        const float dk = dark(darkness(cellv));
        field[static_cast<size_t>(r * cols + c)] = halfs({dk, on(dk, c, r) ? 1.0f : 0.0f, cellv[3], 0});
      }
    }
    // A start row of -1 marks a column that does not melt; place_mark tests for it.
    melt.assign(static_cast<size_t>(cols), V4{-1, 0, 0, 0});
    for (int c0 = 0; c0 < cols; ++c0) {
      // A melt of 0.45 gives a chance of 0.45 * 0.16 = 0.072, about 7 columns in 100.
      if (place[3] <= 0 || hash(c0, 4093, 101) >= place[3] * f32(0.16)) continue;
      const float width = 1.0f + std::floor(hash(c0, 4093, 103) * 3.0f), phase = std::floor(hash(c0, 4093, 107) * 2.0f);
      int r0 = -1;
      // Looks upwards for the lowest inked cell and gives up above 35 percent of the height: with
      // 40 rows it searches rows 39 to 14.
      for (int r = rows - 1; r >= static_cast<int>(std::floor(static_cast<float>(rows) * f32(0.35))); --r) {
        if (field[static_cast<size_t>(r * cols + c0)][1] > 0.5f) {
          r0 = r;
          break;
        }
      }
      // With no inked cell in reach the melt starts between 75 and 95 percent of the height, rows
      // 30 to 38 of 40.
      if (r0 < 0) r0 = static_cast<int>(std::floor(static_cast<float>(rows) * (f32(0.75) + hash(c0, 4093, 109) * f32(0.2))));
      melt[static_cast<size_t>(c0)] = halfs({static_cast<float>(r0), width, phase, 1});
    }
  }

  bool on_at(int c, int r) const {
    if (c < 0 || r < 0 || c >= cols || r >= rows) return false;
    return field[static_cast<size_t>(r * cols + c)][1] > 0.5f;
  }
  // A flat index runs on from row to row: with 10 columns, index 10 is column 0 of row 1. Indices
  // before the first or after the last cell count as off.
  bool on_flat(int i) const { return i >= 0 && i < cols * rows && on_at(i % cols, i / cols); }
  std::array<float, 3> ink(const V4& c, float dk) const {
    // The gain grows with the tone, from 1 in the lightest cells to the emissive gain in the
    // darkest.
    const float m = clampf(tone[3], 0, 1), g = mixf(1.0f, std::max(hdr[0], 0.0f), clampf(dk, 0, 1));
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) out[k] = (m <= f32(0.001) ? fg[k] : mixf(fg[k], c[k], m)) * g;
    return out;
  }
  // Returns an x and y offset in pixels and a size factor. The sine has the loop as its period, so
  // the end meets the start. With drift 1 and cell 5, a mark swings up to 5.5 pixels and its size
  // varies by 12 percent.
  std::array<float, 3> gust(int salt, int c, int r, float angle) const {
    if (drift[0] <= 0) return {0, 0, 1};
    const float g = std::sin((drift[1] + hash(c, r, salt)) * tau) * drift[0];
    return {std::cos(angle) * g * cell[0] * f32(1.1), std::sin(angle) * g * cell[0] * f32(1.1), 1.0f + g * f32(0.12)};
  }

  // The rectangle of instance i of family k, or nothing when culled.
  std::optional<Rect> place_mark(int k, int i) {
    const float cw = cell[1], ch = cell[2], seam = hdr[1];
    int hc = i % cols, hr = i / cols;
    if (k == 2) {
      // Has to round as layout_of does for the chunk columns. With 5 columns, cc is 3 and instance
      // 4 lands on cell (2, 2).
      const int cc = (cols + 1) / 2;
      hc = (i % cc) * 2, hr = (i / cc) * 2;
    } else if (k == 4) {
      // Melt instances run down one column before the next, so where wide columns overlap, the one
      // further right is painted later.
      hc = i / rows, hr = i % rows;
    }
    if (hc >= cols || hr >= rows) return std::nullopt;
    const V4 ct = cells[static_cast<size_t>(hr * cols + hc)], f = field[static_cast<size_t>(hr * cols + hc)];
    const float coverage = f[2], dk = f[0];
    const int c = hc, r = hr;
    float ox = 0, oy = 0, sx = 0, sy = 0, alpha = coverage;
    bool paper = false;
    const float low = 10.0f / 255.0f;
    if (k == 0 || k == 1) {
      if (coverage < low) return std::nullopt;
      const bool lit = f[1] > 0.5f;
      bool torn = false;
      if (lit) {
        bool edge = !on_flat(i - 1) || !on_flat(i + 1);
        // Rows outside the grid do not make an edge, so the top and bottom borders alone do not
        // let a cell be torn off.
        if (!edge) edge = (r > 0 && !on_at(c, r - 1)) || (r < rows - 1 && !on_at(c, r + 1));
        torn = place[1] > 0 && edge && hash(c, r, 201) < place[1] * f32(0.22);
      }
      if (k == 0) {
        // A torn cell leaves a hole here and reappears as a torn mark. Unlit cells are kept while
        // a field is active, because the field may still raise their tone; the dither test is then
        // repeated below.
        if (torn || (!lit && !fieldm.active())) return std::nullopt;
        ox = static_cast<float>(c) * cw, oy = static_cast<float>(r) * ch, sx = cw + seam, sy = ch + seam;
      } else {
        if (!torn) return std::nullopt;
        const float angle = hash(c, r, 203) * tau;
        // The distance is in cells. Scatter 0.5 allows 2 to 15, and the product of two hashes
        // makes short flights more common than long ones.
        const float dist = 2.0f + hash(c, r, 205) * hash(c, r, 207) * place[1] * 26.0f;
        const float s = hash(c, r, 209) < f32(0.75) ? 1.0f : 2.0f;
        const auto g = gust(77, c, r, angle);
        const float lx = static_cast<float>(c) + std::cos(angle) * dist, ly = static_cast<float>(r) + std::sin(angle) * dist;
        ox = lx * cw + g[0], oy = ly * ch + g[1], sx = cw * s * g[2] + seam, sy = ch * s * g[2] + seam;
      }
    } else if (k == 2) {
      if (coverage < low || !(dk > f32(0.2) && dk < f32(0.75)) || place[0] <= 0 || hash(c, r, 301) >= place[0] * f32(0.06))
        return std::nullopt;
      const float s = 2.0f + std::floor(hash(c, r, 303) * 3.0f);
      bool inked = hash(c, r, 305) < f32(0.6);
      if (drift[0] > 0) {
        const float ticks = std::max(drift[2], 1.0f);
        // The hash shifts the tick of each chunk, so they do not all flip together. With 3 ticks,
        // progress 0.9 and hash 0.5, raw is floor(2.7 + 1.5) = 4, which wraps to tick 1; progress
        // 0 and 1 give the same tick.
        const float raw = std::floor(drift[1] * ticks + hash(c, r, 311) * ticks);
        const int tick = static_cast<int>(raw - std::floor(raw / ticks) * ticks);
        if (hash(c, r, 911 + tick * 29) < f32(0.2) * drift[0]) inked = !inked;
      }
      paper = !inked;
      ox = static_cast<float>(c) * cw, oy = static_cast<float>(r) * ch, sx = cw * s, sy = ch * s;
    } else if (k == 3) {
      if (coverage < low || place[2] <= 0 || hash(c, r, 401) >= place[2] * f32(0.004) || dk > f32(0.15)) return std::nullopt;
      const float s = 1.0f + std::floor(hash(c, r, 403) * hash(c, r, 405) * 6.0f);
      const auto g = gust(553, c, r, hash(c, r, 551) * tau);
      ox = static_cast<float>(c) * cw + g[0], oy = static_cast<float>(r) * ch + g[1];
      sx = cw * s * g[2] + seam, sy = ch * s * g[2] + seam;
    } else {
      const V4 m = melt[static_cast<size_t>(c)];
      if (m[0] < 0 || static_cast<float>(r) < m[0]) return std::nullopt;
      // The pattern shifts every two rows: a melt from row 30 with phase 0 in column 4 inks rows
      // 30 and 31 and clears rows 32 and 33.
      const int stair = static_cast<int>(std::floor((static_cast<float>(r) - m[0]) / 2.0f));
      const int parity = (((c + stair + static_cast<int>(m[2])) % 2) + 2) % 2;
      // Ink needs a covered cell. Paper pieces pass here and are tested against the coverage pixel
      // by pixel in draw.
      if (parity == 0 && coverage < low) return std::nullopt;
      paper = parity == 1;
      ox = static_cast<float>(c) * cw, oy = static_cast<float>(r) * ch, sx = cw * m[1], sy = ch + seam;
    }
    const auto inkc = ink(ct, dk);
    V4 colour{inkc[0], inkc[1], inkc[2], alpha};
    if (paper) colour = fg[3] > 0.5f ? V4{0, 0, 0, 0} : V4{bg[0], bg[1], bg[2], bg[3]};

    if (fieldm.active() && !paper) {
      const float cx = ox + sx / 2.0f, cy = oy + sy / 2.0f;
      const float nx = cx / std::max(size[0], 1.0f), ny = cy / std::max(size[1], 1.0f);
      const float tv = fieldm.pump(darkness(ct));
      const float fv = fieldm.at(flags, nx, ny, fieldm.phase(), tv);
      const float t = fieldm.blend_unit(dark(tv), fv);
      // For base marks the field's tone replaces the earlier on/off choice, so a lit cell can
      // vanish and an unlit one appear.
      if (k == 0 && !on(t, c, r)) return std::nullopt;
      const auto gap = fieldm.gap_factors(flags, fv);
      const auto reveal = fieldm.reveal_factors(flags, nx, ny, tv);
      const float fade = clampf(gap[0] * reveal[0], 0, 1);
      // The size changes about the centre taken above, so a shrinking mark stays in place.
      sx *= gap[1], sy *= gap[1];
      ox = cx - sx / 2.0f, oy = cy - sy / 2.0f;
      if (fade <= f32(0.004) || sx <= f32(0.004) || sy <= f32(0.004)) return std::nullopt;
      if (fieldm.palette_on()) {
        const auto pc = fieldm.palette_color(fieldm.replace() ? fv : tv);
        const float g = mixf(1.0f, std::max(hdr[0], 0.0f), clampf(dk, 0, 1));
        colour = {pc[0] * g, pc[1] * g, pc[2] * g, colour[3]};
      }
      if (fade < f32(0.999)) {
        // On transparent paper a mark fades through its alpha; on opaque paper it fades towards
        // the paper colour.
        if (fg[3] > 0.5f) colour[3] *= fade;
        else for (int q = 0; q < 3; ++q) colour[q] = mixf(bg[q], colour[q], fade);
      }
    }
    // Runs after the field, so it starts from the rectangle the field has resized.
    if (moves.active()) {
      const float cx = ox + sx / 2.0f, cy = oy + sy / 2.0f;
      const float nx = cx / size[0], ny = cy / size[1];
      const mm::Features feats = mm::moves_features({ct[0], ct[1], ct[2]}, 0);
      // A size factor of 0.5 gives weight 1 and leaves the mark as it is; the weight is capped at
      // 3.
      const float weight = clampf(moves.size_factor(flags, feats, 0.5f, nx, ny) * 2.0f, 0, 3);
      if (weight <= f32(0.02)) return std::nullopt;
      const auto off = moves.offset(flags, feats, nx, ny, ch, size[0], size[1]);
      sx *= weight, sy *= weight;
      ox = cx - sx / 2.0f + off[0], oy = cy - sy / 2.0f + off[1];
    }
    if (hdr[2] > 0) {
      // Snaps the sides to picture pixels whose centres lie inside. With ratio 0.5, a left side at
      // 1.3 is 2.6 picture pixels, ceil(2.1) = 3, so it moves to 1.5.
      const float lx = std::ceil(ox / hdr[2] - 0.5f), hx = std::ceil((ox + sx) / hdr[2] - 0.5f);
      const float ly = std::ceil(oy / hdr[3] - 0.5f), hy = std::ceil((oy + sy) / hdr[3] - 0.5f);
      ox = lx * hdr[2], sx = (hx - lx) * hdr[2], oy = ly * hdr[3], sy = (hy - ly) * hdr[3];
    }
    // Snapping can leave a thin mark with no width, and drift or moves can carry one off the
    // output.
    if (sx <= 0 || sy <= 0 || ox >= size[0] || oy >= size[1] || ox + sx <= 0 || oy + sy <= 0) return std::nullopt;
    // Follows the rasterizer, which places corners on a grid of 1/256 pixel.
    auto q = [](float v) { return std::nearbyint(v * 256.0f) / 256.0f; };
    return Rect{q(ox), q(oy), q(ox + sx), q(oy + sy), colour, paper, k == 1 || (k == 3 && drift[0] > 0)};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& picture, Size picture_size, const Layout& layout,
                                       double pixel_scale, const Passes::Blocks& b) {
  // The values are given in the order of the members; the empty braces are the flags and the three
  // grids that analyse fills.
  Model m{picture, picture_size, f4(b.sm.size), f4(b.sm.cell), f4(b.sm.tone), f4(b.sm.place), f4(b.sm.drift),
          f4(b.sm.fg), f4(b.sm.bg), f4(b.sm.hdr), mm::Field(b.field), mm::Moves(b.moves), {},
          static_cast<int>(layout.cols), static_cast<int>(layout.rows), {}, {}, {}};
  m.analyse();
  std::vector<Rect> rects;
  const int per_cell = m.cols * m.rows;
  const int counts[5] = {per_cell, per_cell, static_cast<int>(layout.chunk_cols * layout.chunk_rows), per_cell, per_cell};
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < counts[k]; ++i)
      if (auto r = m.place_mark(k, i)) rects.push_back(*r);
  // Tested after all marks are placed, because placing them is what evaluates fields and moves and
  // sets the flag.
  if (!m.flags.supported) return std::nullopt;

  const uint32_t w = static_cast<uint32_t>(m.size[0]), h = static_cast<uint32_t>(m.size[1]);
  const bool msaa = pixel_scale < 1;
  // The standard positions of the four samples within a pixel.
  static constexpr float standard[4][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
  std::vector<Pixel> out(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // Taken once at the pixel centre, even with four samples, since a fragment shader runs once
      // per pixel and its result goes to the covered samples.
      const float cov = m.cover(fx, fy);
      V4 plate{0, 0, 0, 0};
      if (m.fg[3] <= 0.5f && cov >= 10.0f / 255.0f) {
        const float a = clampf(m.bg[3] * cov, 0, 1);
        plate = {m.bg[0] * a, m.bg[1] * a, m.bg[2] * a, a};
      }
      bool fragile = false;
      V4 sum{};
      const int samples = msaa ? 4 : 1;
      for (int s = 0; s < samples; ++s) {
        const float sxp = msaa ? static_cast<float>(x) + standard[s][0] : fx;
        const float syp = msaa ? static_cast<float>(y) + standard[s][1] : fy;
        V4 v = plate;
        for (const Rect& r : rects) {
          // Corners sit on the 1/256 grid; only trigonometry may move one a step.
          const float e = 1.0f / 256.0f + 1e-6f;
          // A sample within e of a side could fall either way on the GPU, so the pixel is marked
          // before the exact test decides for the model.
          if (r.trig && sxp >= r.x0 - e && sxp < r.x1 + e && syp >= r.y0 - e && syp < r.y1 + e &&
              (std::fabs(r.x0 - sxp) <= e || std::fabs(r.x1 - sxp) <= e || std::fabs(r.y0 - syp) <= e ||
               std::fabs(r.y1 - syp) <= e))
            fragile = true;
          // Left and top sides belong to the rectangle, right and bottom do not, so marks that
          // share a side do not both claim a sample on it.
          if (!(sxp >= r.x0 && sxp < r.x1 && syp >= r.y0 && syp < r.y1)) continue;
          if (r.paper) {
            if (cov < 10.0f / 255.0f) continue;
            if (m.fg[3] > 0.5f) {
              // On transparent paper a paper mark erases what was painted before it; marks later
              // in the list can still cover the spot.
              v = {0, 0, 0, 0};
              continue;
            }
            const float a = clampf(m.bg[3] * cov, 0, 1);
            v = {r.colour[0] * a, r.colour[1] * a, r.colour[2] * a, a};
          } else {
            const float a = clampf(r.colour[3], 0, 1);
            if (a <= f32(0.002)) continue;
            v = {r.colour[0] * a, r.colour[1] * a, r.colour[2] * a, a};
          }
        }
        // Samples are stored in half floats before they are averaged, so the rounding comes before
        // the sum and again after the division.
        for (int k = 0; k < 4; ++k) sum[k] += look::round_half(v[k]);
      }
      V4 picv{};
      for (int k = 0; k < 4; ++k) picv[k] = look::round_half(sum[k] / static_cast<float>(samples));
      const float a = clampf(picv[3], 0, 1);
      Pixel& p = out[static_cast<size_t>(y) * w + x];
      // Divides the alpha back out to give straight colour; the cutoff avoids dividing by an alpha
      // near zero.
      p.rgba = a <= f32(0.0001) ? Rgba{0, 0, 0, 0} : Rgba(halfs({picv[0] / a, picv[1] / a, picv[2] / a, a}));
      p.fragile = fragile;
    }
  }
  return out;
}

}  // namespace qv::fx::scatter_mosaic::model
