/*
 * Renders the glyph field on the CPU in float, one pixel at a time, and marks as fragile the
 * pixels whose outcome hangs on a near tie. Building a Twin prepares the soft field, then the cell
 * grid, then the coarser block levels, each read by the next. mark() then maps a pixel to its
 * cell, reads that cell's tone and colour, picks a glyph and lays paper, fill, glyph and outline
 * over each other. Colours are kept sRGB-encoded and premultiplied by alpha until the last step,
 * which divides alpha out and returns to linear light.
 */
#include "render/fx/glyph_studio/glyph_studio_model.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "render/shared/motion/motion_model.h"

namespace qv::fx::glyph_studio::model {

namespace {

using F2 = std::array<float, 2>;
using F3 = std::array<float, 3>;
using F4 = std::array<float, 4>;

constexpr float kTau = 6.283185307179586f;
constexpr float kPi = 3.141592653589793f;
// How close a value may come to a threshold before the decision counts as too near to call.
constexpr float kHair = 2e-3f;

F4 f4(const blocks::V4& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w)};
}

// The packed parameters narrowed to float once, so that the cell and mark arithmetic runs in
// single precision.
struct Block {
  F4 frame, grid, origin, shift, rings, soft, tone0, tone1, tone2, glyph0, glyph1, glyph2, glyph3, fill0, fill1, box0,
      box1, accent, paper, fill_color, box_color, key_letter;
  std::array<F4, 6> inks;
  std::array<F4, 3> accents;
  explicit Block(const blocks::GsParams& p)
      : frame(f4(p.frame)), grid(f4(p.grid)), origin(f4(p.origin)), shift(f4(p.shift)), rings(f4(p.rings)),
        soft(f4(p.soft)), tone0(f4(p.tone0)), tone1(f4(p.tone1)), tone2(f4(p.tone2)), glyph0(f4(p.glyph0)),
        glyph1(f4(p.glyph1)), glyph2(f4(p.glyph2)), glyph3(f4(p.glyph3)), fill0(f4(p.fill0)), fill1(f4(p.fill1)),
        box0(f4(p.box0)), box1(f4(p.box1)), accent(f4(p.accent)), paper(f4(p.paper)), fill_color(f4(p.fillColor)),
        box_color(f4(p.boxColor)), key_letter(f4(p.keyLetter)) {
    for (size_t i = 0; i < 6; ++i) inks[i] = f4(p.inks[i]);
    for (size_t i = 0; i < 3; ++i) accents[i] = f4(p.accents[i]);
  }
  // Codes are whole numbers stored as floats, hence the half-unit tolerance: 1 is brick, 2 rings,
  // 3 waves and 4 flow. Square needs no branch of its own.
  bool layout_is(float code) const { return std::fabs(grid[2] - code) < 0.5f; }
};

// A grid of rgba32float texels.
struct Grid {
  int w = 1, h = 1;
  // In cell grids, a holds colour in its first three channels and tone in the fourth, where -1
  // means an empty cell and tone plus 2 a block that is not calm; b holds mean cover in its first
  // channel. The soft field uses just the first channel of a.
  std::vector<F4> a, b;
  Grid(int w_, int h_) : w(std::max(w_, 1)), h(std::max(h_, 1)), a(static_cast<size_t>(w) * h), b(a.size()) {}
  bool inside(float x, float y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// Tracks decisions taken within a hair of their edge.
struct Flags {
  bool fragile = false;
  // Sticky: once one decision was close, the pixel stays fragile.
  void near(float a, float b) { fragile |= std::fabs(a - b) < kHair; }
  // A floor flips at whole numbers, so 3.001 is flagged (0.001 from 3) while 3.4 is not.
  void floor_of(float v) { near(v, std::round(v)); }
};

F3 rgb(const F4& v) { return {v[0], v[1], v[2]}; }
F3 mix3(const F3& a, const F3& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
F3 clamp3(const F3& v) {
  return {std::clamp(v[0], 0.0f, 1.0f), std::clamp(v[1], 0.0f, 1.0f), std::clamp(v[2], 0.0f, 1.0f)};
}
F3 scale3(const F3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
using qv::test::twin::luminance;
float fract(float v) { return v - std::floor(v); }
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The sRGB transfer curve and, below it, its inverse. Source texels are encoded before tone is
// measured, and results are decoded at the end.
float encode1(float v) { return v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }
float decode1(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Keeps references to the geometry, moves, source and tiles, so those arguments must outlive it.
class Twin {
 public:
  Twin(const blocks::GsParams& p, const Geometry& g, const std::optional<SoftField>& soft,
       const blocks::MovesParams& moves, const Picture& src, const Tiles& tiles)
      : b_(p), geo_(g), moves_(moves), moves_block_(moves), src_(src), tiles_(tiles),
        soft_field_(static_cast<int>(b_.soft[0]), static_cast<int>(b_.soft[1])), grid_(1, 1) {
    // The order matters: the flow layout reads the soft field while cells are placed, and the
    // levels are reduced from the finished grid.
    if (soft) make_soft();
    make_grid();
    make_levels();
  }

  Pixel mark(float px, float py) const;

 private:
  // Bilinear read of the source at normalised uv (clamp to edge).
  F4 sample(float u, float v) const {
    // The half-texel shift puts texel centres on whole numbers. With a width of 100, u = 0.5 gives
    // x = 49.5, an even blend of texels 49 and 50.
    const float x = u * src_.width - 0.5f, y = v * src_.height - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const auto at = [&](int i, int j) {
      i = std::clamp(i, 0, static_cast<int>(src_.width) - 1);
      j = std::clamp(j, 0, static_cast<int>(src_.height) - 1);
      return src_.px[static_cast<size_t>(j) * src_.width + i];
    };
    const int i = static_cast<int>(fx), j = static_cast<int>(fy);
    F4 out{};
    for (int c = 0; c < 4; ++c) {
      const float top = at(i, j)[c] + (at(i + 1, j)[c] - at(i, j)[c]) * ax;
      const float bottom = at(i, j + 1)[c] + (at(i + 1, j + 1)[c] - at(i, j + 1)[c]) * ax;
      out[c] = top + (bottom - top) * ay;
    }
    return out;
  }

  F4 sample_at(float x, float y) const {
    const float w = b_.frame[0], h = b_.frame[1];
    return sample(std::clamp(x, 0.5f, w - 0.5f) / w, std::clamp(y, 0.5f, h - 0.5f) / h);
  }

  float shown_luma(float x, float y) const {
    const F4 s = sample_at(x, y);
    return luminance({encode1(std::clamp(s[0], 0.0f, 1.0f)), encode1(std::clamp(s[1], 0.0f, 1.0f)),
                 encode1(std::clamp(s[2], 0.0f, 1.0f))});
  }

  struct Reading {
    F3 colour;
    float tone, cover;
  };

  Reading read(float x, float y) const {
    const F4 s = sample_at(x, y);
    const F3 c{encode1(std::clamp(s[0], 0.0f, 1.0f)), encode1(std::clamp(s[1], 0.0f, 1.0f)),
               encode1(std::clamp(s[2], 0.0f, 1.0f))};
    const float l0 = luminance(c);
    float l = l0;
    // Mode 0 keeps plain luminance, 1 uses edge strength alone, and 2 takes the larger of the edge
    // and 0.85 of the luminance. Edges are central differences over a reach of tone2[0]; a
    // horizontal difference of 0.2 with no vertical one gives 3 * 0.2 = 0.6.
    if (b_.tone0[0] > 0.5f) {
      const float e = b_.tone2[0];
      const float gx = shown_luma(x + e, y) - shown_luma(x - e, y);
      const float gy = shown_luma(x, y + e) - shown_luma(x, y - e);
      const float ed = std::clamp(3 * std::hypot(gx, gy), 0.0f, 1.0f);
      l = b_.tone0[0] < 1.5f ? ed : std::clamp(std::max(0.85f * l, ed), 0.0f, 1.0f);
    }
    Reading r;
    // Blends from grey to the encoded colour; a factor above 1 overshoots and is clamped back into
    // range.
    r.colour = clamp3(mix3({l0, l0, l0}, c, b_.tone1[3]));
    // The tone steps do not commute: gain in powers of two, input range, contrast about 0.5, power
    // curve, then inversion. A luminance of 0.25 with tone0[1] = 1 enters the range step as 0.5.
    float t = l * std::exp2(b_.tone0[1]);
    t = std::clamp((t - b_.tone1[0]) / std::max(b_.tone1[1] - b_.tone1[0], 0.001f), 0.0f, 1.0f);
    t = std::clamp((t - 0.5f) * b_.tone0[2] + 0.5f, 0.0f, 1.0f);
    // Zero bypasses the power, which would yield 1 for an exponent of 0 and infinity for a
    // negative one.
    t = t > 0 ? std::pow(t, b_.tone0[3]) : 0.0f;
    if (b_.tone1[2] > 0.5f) t = 1 - t;
    r.tone = t;
    r.cover = std::clamp(s[3], 0.0f, 1.0f);
    return r;
  }

  float soft_at(float x, float y) const {
    const float sw = b_.soft[0], sh = b_.soft[1];
    // Clamping to the first and last texel centres keeps ix and iy inside the field, and jx and jy
    // repeat the last texel at the far edges.
    const float qx = std::clamp(x / b_.frame[0] * sw - 0.5f, 0.0f, sw - 1);
    const float qy = std::clamp(y / b_.frame[1] * sh - 0.5f, 0.0f, sh - 1);
    const int ix = static_cast<int>(std::floor(qx)), iy = static_cast<int>(std::floor(qy));
    const float fx = qx - ix, fy = qy - iy;
    const int jx = std::min(ix + 1, soft_field_.w - 1), jy = std::min(iy + 1, soft_field_.h - 1);
    const auto v = [&](int i, int j) { return soft_field_.a[static_cast<size_t>(j) * soft_field_.w + i][0]; };
    const float top = v(ix, iy) + (v(jx, iy) - v(ix, iy)) * fx;
    const float bottom = v(ix, jy) + (v(jx, jy) - v(ix, jy)) * fx;
    return top + (bottom - top) * fy;
  }

  void make_soft() {
    Grid& f = soft_field_;
    const float fw = b_.frame[0] / b_.soft[0], fh = b_.frame[1] / b_.soft[1];
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        float sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) {
            const Reading r = read((x + (i + 0.5f) / 4) * fw, (y + (j + 0.5f) / 4) * fh);
            // Uncovered area counts as 0.5, the value at which the flow layout displaces nothing.
            // A tone of 0.9 at cover 0.25 adds 0.225 + 0.375 = 0.6.
            sum += r.tone * r.cover + 0.5f * (1 - r.cover);
          }
        f.a[static_cast<size_t>(y) * f.w + x] = {sum / 16, 0, 0, 1};
      }
    // A Gaussian blur split into a horizontal and a vertical pass of 13 taps. Each pass writes to
    // a fresh buffer so that it reads no texel it has already blurred.
    for (int pass = 0; pass < 2; ++pass) {
      const int dx = pass == 0 ? 1 : 0, dy = 1 - dx;
      std::vector<F4> out(f.a.size());
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
          float sum = 0, weights = 0;
          for (int k = -6; k <= 6; ++k) {
            const float w = std::exp(-static_cast<float>(k * k) / (2 * 2.4f * 2.4f));
            // Taps lie soft[2] texels apart and may fall between texels, so each one interpolates
            // its two neighbours along the blur axis.
            const float along = (dx ? x : y) + k * b_.soft[2];
            const float base = std::floor(along), fr = along - base;
            const auto load = [&](float a) {
              int ix = dx ? static_cast<int>(a) : x, iy = dy ? static_cast<int>(a) : y;
              ix = std::clamp(ix, 0, f.w - 1), iy = std::clamp(iy, 0, f.h - 1);
              return f.a[static_cast<size_t>(iy) * f.w + ix][0];
            };
            sum += (load(base) + (load(base + 1) - load(base)) * fr) * w;
            weights += w;
          }
          // Dividing by the summed weights leaves a flat field at its own value.
          out[static_cast<size_t>(y) * f.w + x] = {sum / weights, 0, 0, 1};
        }
      f.a = std::move(out);
    }
  }

  // The turn is rounded to a whole number of cells, so the ring lines up with itself when frame[3]
  // reaches 1. With rings[0] = 1 and n = 20, 3.18 rounds to 3 cells; with n = 3, 0.48 rounds to 0
  // and the ring stands still.
  float turn(float n) const { return b_.frame[3] * std::nearbyint(b_.rings[0] * n / kTau) * kTau / n; }
  float brick(float row) const {
    // Subtracting twice the floor gives a remainder that also works for negative rows: row -1
    // yields 1, so it is shifted like any odd row.
    return b_.layout_is(1) && row - 2 * std::floor(row / 2) > 0.5f ? 0.5f * b_.grid[0] : 0.0f;
  }

  // Finds the centre of each cell on the picture and averages the readings around it. The centre
  // formulas undo the mapping in site(), so a change to a layout must be made in both places.
  void make_grid() {
    grid_ = Grid(static_cast<int>(geo_.columns), static_cast<int>(geo_.rows));
    const float cw = b_.grid[0], ch = b_.grid[1];
    for (int ty = 0; ty < grid_.h; ++ty)
      for (int tx = 0; tx < grid_.w; ++tx) {
        const size_t at = static_cast<size_t>(ty) * grid_.w + tx;
        float cx, cy, bx, by;
        if (b_.layout_is(2)) {
          const float rc = (ty + 0.5f) * ch;
          // Each ring holds as many cells as fit its middle circumference, at least one. With
          // cells of 10 by 10, ring 2 has rc = 25 and a length of 157, so n = 15 and texels from
          // 15 on are marked empty.
          const float n = std::max(1.0f, std::floor(kTau * rc / cw));
          if (tx >= n) {
            grid_.a[at] = {0, 0, 0, -1};
            continue;
          }
          // Subtracting kPi matches the half turn that site() adds before it takes the fraction.
          const float ac = (tx + 0.5f) / n * kTau - kPi + turn(n);
          cx = b_.frame[0] * 0.5f + rc * std::cos(ac);
          cy = b_.frame[1] * 0.5f + rc * std::sin(ac);
          bx = kTau * rc / n, by = ch;
        } else {
          const float cellx = tx + b_.origin[0], celly = ty + b_.origin[1];
          const float ccx = (cellx + 0.5f) * cw, ccy = (celly + 0.5f) * ch;
          cx = ccx - b_.shift[0] - brick(celly);
          cy = ccy;
          if (b_.layout_is(3)) cy = ccy + b_.shift[2] * std::sin(ccx / b_.shift[3] * kTau + b_.shift[1]);
          // The displacement depends on the very position being sought, so cy is approached by
          // three rounds of fixed-point iteration, starting from the undisplaced centre.
          if (b_.layout_is(4))
            for (int k = 0; k < 3; ++k) cy = ccy + b_.shift[2] * (soft_at(cx, cy) - 0.5f) * 2;
          bx = cw, by = ch;
        }
        const int n = static_cast<int>(b_.rings[3]);
        const float nf = b_.rings[3];
        F3 colour{};
        float tone = 0, cover = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const Reading r = read(cx + ((i + 0.5f) / nf - 0.5f) * bx, cy + ((j + 0.5f) / nf - 0.5f) * by);
            // Weighting by cover keeps transparent parts of the source from tinting the cell or
            // pulling its tone.
            for (int c = 0; c < 3; ++c) colour[c] += r.colour[c] * r.cover;
            tone += r.tone * r.cover;
            cover += r.cover;
          }
        const float mean = cover / (nf * nf);
        // Cells with under 10/255 mean cover are empty, which also keeps the divisions below away
        // from zero. With n = 4, a cover sum of 0.5 gives a mean of 0.031 and an empty cell.
        if (mean < 10.0f / 255) {
          grid_.a[at] = {0, 0, 0, -1};
          grid_.b[at] = {mean, 0, 0, 0};
        } else {
          grid_.a[at] = {colour[0] / cover, colour[1] / cover, colour[2] / cover, tone / cover};
          grid_.b[at] = {mean, 0, 0, 0};
        }
      }
  }

  // Reduces two by two cells to one block per level, each level reading the one before it, and
  // records whether the block is calm enough to carry a single big glyph.
  void make_levels() {
    const Grid* child = &grid_;
    float child_x = b_.origin[0], child_y = b_.origin[1];
    for (const Level& l : geo_.levels) {
      Grid out(static_cast<int>(l.columns), static_cast<int>(l.rows));
      for (int ty = 0; ty < out.h; ++ty)
        for (int tx = 0; tx < out.w; ++tx) {
          const float bx = tx + static_cast<float>(l.x), by = ty + static_cast<float>(l.y);
          F3 colour{};
          float tones = 0, cover = 0, least = 1e9f, most = -1e9f, count = 0;
          for (int k = 0; k < 4; ++k) {
            // Children are found in absolute cell numbers and then moved to texels by the child
            // grid's own origin. Block 3 covers cells 6 and 7, which are texels 2 and 3 when
            // child_x is 4.
            const float cx = bx * 2 + (k & 1) - child_x, cy = by * 2 + (k >> 1) - child_y;
            if (!child->inside(cx, cy)) continue;
            const size_t at = static_cast<size_t>(cy) * child->w + static_cast<size_t>(cx);
            const F4 a = child->a[at];
            if (a[3] < -0.5f) continue;
            // The marker for a block that is not calm is stripped, so its tone still takes part in
            // the next level.
            const float t = a[3] > 1.5f ? a[3] - 2 : a[3];
            for (int c = 0; c < 3; ++c) colour[c] += a[c];
            tones += t;
            cover += child->b[at][0];
            least = std::min(least, t), most = std::max(most, t);
            count += 1;
          }
          const size_t at = static_cast<size_t>(ty) * out.w + tx;
          if (count < 0.5f) {
            out.a[at] = {0, 0, 0, -1};
            continue;
          }
          const float mean = tones / count;
          // Calm needs all four children, a spread below tone2[1] and a top tone that reaches
          // tone2[2]. Tones 0.50, 0.51, 0.52 and 0.53 spread 0.03: under a limit of 0.05 the block
          // stores 0.515, under a limit of 0.02 it stores 2.515.
          const bool calm = count > 3.5f && most - least < b_.tone2[1] && most >= b_.tone2[2];
          out.a[at] = {colour[0] / count, colour[1] / count, colour[2] / count, calm ? mean : mean + 2};
          // Divides by 4 and not by count, so missing children lower the cover: two full children
          // out of four give 0.5.
          out.b[at] = {cover / 4, 0, 0, 0};
        }
      levels_.push_back(std::move(out));
      // Taken again after the push, because growing the vector can move the levels already stored.
      child = &levels_.back();
      child_x = static_cast<float>(l.x), child_y = static_cast<float>(l.y);
    }
  }

  const Grid* grid_of(float level) const {
    if (level < 0.5f) return &grid_;
    const size_t i = static_cast<size_t>(level) - 1;
    return i < levels_.size() ? &levels_[i] : nullptr;
  }

  F4 texel_a(float level, float x, float y) const {
    const Grid* g = grid_of(level);
    // Anything outside the grid, or on a level that does not exist, reads as an empty cell, so
    // callers need no bounds checks.
    if (!g || !g->inside(x, y)) return {0, 0, 0, -1};
    return g->a[static_cast<size_t>(y) * g->w + static_cast<size_t>(x)];
  }
  F4 texel_b(float level, float x, float y) const {
    const Grid* g = grid_of(level);
    if (!g || !g->inside(x, y)) return {0, 0, 0, 0};
    return g->b[static_cast<size_t>(y) * g->w + static_cast<size_t>(x)];
  }

  // Where a pixel falls: cell is the absolute index, texel the same cell inside its grid, id the
  // key for random choices, box the cell size, q the offset from the cell centre, place the centre
  // as a fraction of the frame, and seq its number in reading order.
  struct Site {
    F2 cell{}, texel{}, id{}, box{}, q{}, place{};
    float level = 0, seq = 0;
  };

  Site site(float px, float py, Flags& flags) const {
    Site s;
    const float cw = b_.grid[0], ch = b_.grid[1];
    if (b_.layout_is(2)) {
      const float cx = b_.frame[0] * 0.5f, cy = b_.frame[1] * 0.5f;
      const float dx = px - cx, dy = py - cy;
      const float rr = std::hypot(dx, dy) / ch;
      flags.floor_of(rr);
      const float ri = std::floor(rr);
      const float rc = (ri + 0.5f) * ch;
      const float n = std::max(1.0f, std::floor(kTau * rc / cw));
      const float tn = turn(n);
      const float a = std::atan2(dy, dx) - tn;
      const float u = fract(a / kTau + 0.5f) * n;
      flags.floor_of(u);
      // At the seam the angle jumps between 0 and n, so closeness is measured as a share of the
      // whole turn. With n = 100, that is 0.2 of a cell on either side.
      if (u < kHair * n || u > n - kHair * n) flags.fragile = true;
      const float ai = std::floor(u);
      const float ac = (ai + 0.5f) / n * kTau - kPi + tn;
      const F2 radial{std::cos(ac), std::sin(ac)};
      const F2 tangent{-radial[1], radial[0]};
      const float cpx = cx + rc * radial[0], cpy = cy + rc * radial[1];
      s.cell = s.texel = s.id = {ai, ri};
      s.box = {kTau * rc / n, ch};
      // Turns the offset into the cell's own axes: x runs along the ring and y towards the centre.
      s.q = {(px - cpx) * tangent[0] + (py - cpy) * tangent[1], -((px - cpx) * radial[0] + (py - cpy) * radial[1])};
      s.place = {cpx / b_.frame[0], cpy / b_.frame[1]};
      s.seq = ai + ri * b_.glyph2[0];
      return s;
    }
    float ppx = px + b_.shift[0], ppy = py;
    flags.floor_of(ppy / ch);
    // The row for the brick shift is read from the undisplaced y, and that shift is nonzero just
    // in the brick layout.
    ppx += brick(std::floor(ppy / ch));
    if (b_.layout_is(3)) ppy -= b_.shift[2] * std::sin(ppx / b_.shift[3] * kTau + b_.shift[1]);
    if (b_.layout_is(4)) ppy -= b_.shift[2] * (soft_at(px, py) - 0.5f) * 2;
    flags.floor_of(ppx / cw);
    flags.floor_of(ppy / ch);
    s.cell = {std::floor(ppx / cw), std::floor(ppy / ch)};
    s.texel = {s.cell[0] - b_.origin[0], s.cell[1] - b_.origin[1]};
    s.box = {cw, ch};
    // Goes from the largest block down, so the biggest calm block over the pixel wins. A stored
    // 0.4 is taken, while -1 (empty) and 2.4 (not calm) are passed over; with no match the pixel
    // keeps its base cell.
    for (int l = 3; l >= 1; --l) {
      const float fl = static_cast<float>(l);
      if (fl > b_.grid[3] + 0.5f) continue;
      const float span = std::exp2(fl);
      const float bx = std::floor(ppx / (cw * span)), by = std::floor(ppy / (ch * span));
      // This finds the right texel only while the grid origin divided by span equals the x and y
      // that the level was built with.
      const float tx = bx - b_.origin[0] / span, ty = by - b_.origin[1] / span;
      const float tone = texel_a(fl, tx, ty)[3];
      if (tone >= -0.5f && tone < 1.5f) {
        s.cell = {bx, by};
        s.texel = {tx, ty};
        s.box = {cw * span, ch * span};
        s.level = fl;
        break;
      }
    }
    const float ccx = (s.cell[0] + 0.5f) * s.box[0], ccy = (s.cell[1] + 0.5f) * s.box[1];
    // Counts in base cells, so a big block takes the number of its top-left one. A block in column
    // 3 at twice the cell width gives floor(6.5) = 6; the half cell keeps the floor away from an
    // exact boundary.
    s.seq = std::floor((s.cell[0] * s.box[0] + 0.5f * cw) / cw) +
            std::floor((s.cell[1] * s.box[1] + 0.5f * ch) / ch) * b_.glyph2[0];
    // The level offsets keep a block and a base cell with equal indices from sharing their random
    // choices: cell (3, 2) on level 1 becomes (7922, 3303).
    s.id = {s.cell[0] + s.level * 7919, s.cell[1] + s.level * 3301};
    s.q = {std::clamp(ppx - ccx, -s.box[0] * 0.5f, s.box[0] * 0.5f), std::clamp(ppy - ccy, -s.box[1] * 0.5f, s.box[1] * 0.5f)};
    s.place = {(ccx - b_.shift[0]) / b_.frame[0], ccy / b_.frame[1]};
    return s;
  }

  // Integer mixing that relies on unsigned overflow wrapping round.
  static uint32_t pcg(uint32_t v) {
    const uint32_t s = v * 747796405u + 2891336453u;
    const uint32_t w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
    return (w >> 22u) ^ w;
  }

  // Maps a cell and a seed to a repeatable value from 0 to 1. Rounding to float can give exactly
  // 1, so an index floored from it has to be clamped, as the users in mark() and the colour
  // helpers do.
  static float hash(const F2& id, float seed) {
    const int32_t ix = static_cast<int32_t>(std::floor(id[0])) + 40000, iy = static_cast<int32_t>(std::floor(id[1])) + 40000;
    const uint32_t inner = pcg(static_cast<uint32_t>(static_cast<int32_t>(std::floor(seed * 97.0f)) + 7919));
    const uint32_t h = pcg(static_cast<uint32_t>(ix) * 1973u ^ pcg(static_cast<uint32_t>(iy) * 9277u ^ inner));
    return static_cast<float>(h) / 4294967295.0f;
  }

  F3 ink(float i) const { return rgb(b_.inks[static_cast<size_t>(std::clamp(i, 0.0f, b_.glyph3[2] - 1))]); }
  F3 accent_colour(float h) const {
    return rgb(b_.accents[static_cast<size_t>(std::clamp(std::floor(h * b_.glyph3[3]), 0.0f, b_.glyph3[3] - 1))]);
  }
  F3 blend(float tn) const {
    // Spreads tone over the whole ink list: with 3 inks, 0.75 gives f = 1.5, halfway between inks
    // 1 and 2. At 1 the second index runs past the end, is clamped by ink(), and has weight 0.
    const float f = tn * (b_.glyph3[2] - 1), i = std::floor(f);
    return mix3(ink(i), ink(i + 1), f - i);
  }

  float neighbour_tone(const Site& s, float dx, float dy, float t) const {
    float n = texel_a(s.level, s.texel[0] + dx, s.texel[1] + dy)[3];
    // An empty neighbour answers with the cell's own tone, so the rim of the picture creates no
    // false gradient.
    if (n < -0.5f) return t;
    return n > 1.5f ? n - 2 : n;
  }

  motion::model::Features features(const Site& s) const {
    const F4 a = texel_a(s.level, s.texel[0], s.texel[1]);
    float edge = 0;
    // The edge is worked out just when the moves block asks for it and stays 0 otherwise.
    if (moves_block_.head.z > 0.5) {
      const float t = a[3];
      edge = std::clamp(2.6f * std::hypot(neighbour_tone(s, 1, 0, t) - t, neighbour_tone(s, 0, 1, t) - t), 0.0f, 1.0f);
    }
    const F3 c = clamp3(rgb(a));
    return motion::model::moves_features({decode1(c[0]), decode1(c[1]), decode1(c[2])}, edge);
  }

  // Trilinear read of one layer of the tiles, red channel.
  float tile(float u, float v, int layer, float lod) const {
    const float top = static_cast<float>(tiles_.levels.size() - 1);
    lod = std::clamp(lod, 0.0f, top);
    const int l0 = static_cast<int>(std::floor(lod));
    const int l1 = std::min(l0 + 1, static_cast<int>(top));
    const float f = lod - l0;
    const auto bilinear = [&](int level) {
      const int e = 128 >> level;
      // Each level stores its layers one after another, e by e bytes each, so the layer offset
      // shrinks with the level.
      const uint8_t* t = tiles_.levels[level].data() + static_cast<size_t>(layer) * e * e;
      const float x = u * e - 0.5f, y = v * e - 0.5f;
      const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
      const float ax = x - ix, ay = y - iy;
      const auto at = [&](int i, int j) {
        i = std::clamp(i, 0, e - 1), j = std::clamp(j, 0, e - 1);
        return t[j * e + i] / 255.0f;
      };
      const float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * ax;
      const float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * ax;
      return a + (b - a) * ay;
    };
    const float a = bilinear(l0);
    return f > 0 ? a + (bilinear(l1) - a) * f : a;
  }

  // Has to stay ahead of soft_field_, which the constructor sizes from it.
  const Block b_;
  const Geometry& geo_;
  motion::model::Moves moves_;
  const blocks::MovesParams& moves_block_;
  const Picture& src_;
  const Tiles& tiles_;
  Grid soft_field_;
  Grid grid_;
  std::vector<Grid> levels_;
};

// Works out one pixel, given by its centre in frame pixels. Without a covered cell whose tone lies
// in range, the pixel shows paper alone.
Pixel Twin::mark(float px, float py) const {
  Flags flags;
  const int sx = std::clamp(static_cast<int>(std::floor(px * src_.width / b_.frame[0])), 0, static_cast<int>(src_.width) - 1);
  const int sy = std::clamp(static_cast<int>(std::floor(py * src_.height / b_.frame[1])), 0, static_cast<int>(src_.height) - 1);
  // The matte comes from the nearest source texel, without blending, and falls to 0 under the same
  // 10/255 cut that empties a cell.
  float matte = std::clamp(src_.px[static_cast<size_t>(sy) * src_.width + sx][3], 0.0f, 1.0f);
  if (matte < 10.0f / 255) matte = 0;
  const float paper_a = b_.accent[3] * matte;
  const F4 paper{b_.paper[0] * paper_a, b_.paper[1] * paper_a, b_.paper[2] * paper_a, paper_a};
  F4 col = paper;
  // Source-over for a premultiplied destination: c is plain colour and a its alpha.
  const auto over = [&](const F3& c, float a) {
    for (int k = 0; k < 3; ++k) col[k] = col[k] * (1 - a) + c[k] * a;
    col[3] = col[3] * (1 - a) + a;
  };

  Site s = site(px, py, flags);
  bool landed = true;
  motion::model::Flags mflags;
  if (moves_.shift()) {
    // Each cell can have its own offset, so the cell is searched for by repeated lookup. If it
    // still changes after four tries, the pixel counts as uncovered.
    landed = false;
    for (int k = 0; k < 4; ++k) {
      const auto off = moves_.offset(mflags, features(s), s.place[0], s.place[1], b_.grid[1], b_.frame[0], b_.frame[1]);
      const Site next = site(px - off[0], py - off[1], flags);
      if (next.cell == s.cell && next.level == s.level) {
        landed = true;
        break;
      }
      s = next;
    }
  }

  const F4 a = texel_a(s.level, s.texel[0], s.texel[1]);
  const F4 bt = a[3] < -0.5f && s.level > 0.5f ? F4{} : texel_b(s.level, s.texel[0], s.texel[1]);
  const bool covered = landed && a[3] >= -0.5f;
  const float t = covered ? a[3] : 0;
  // Both ends of the visible tone range decide whether a mark appears at all, so a tone close to
  // either one is fragile.
  if (covered) flags.near(t, b_.tone2[2]), flags.near(t, b_.tone2[3]);
  const bool on = covered && b_.tone2[2] <= t && t <= b_.tone2[3];
  const float tn = std::clamp((t - b_.tone2[2]) / std::max(b_.tone2[3] - b_.tone2[2], 0.001f), 0.0f, 1.0f);
  const float cell_cover = std::clamp(bt[0], 0.0f, 1.0f);
  const F3 colour = rgb(a);

  const float seed = b_.glyph2[2];
  const float r1 = hash(s.id, seed + 1);
  const float S = b_.glyph2[1];
  float slot = 0;
  if (S > 0.5f) {
    // Splits the loop into S steps, with r1 giving cells different phases. For S = 4 and r1 = 0.5,
    // the slot is 2 at frame[3] = 0, 3 at 0.25 and 2 again at 1, so a whole S closes the loop.
    const float raw = std::floor(b_.frame[3] * S + 13 * r1);
    slot = raw - S * std::floor(raw / S);
  }
  const float r2 = hash(s.id, seed + 7 + slot);
  const float ra = hash(s.id, seed + 31 + slot);
  const float N = b_.glyph0[0];
  float glyph;
  // Mode 0 picks by tone with a random jitter, 1 at random, and the rest by reading order. The
  // 0.9999 cap keeps full tone on the last glyph: for N = 10, v is 9.999 and floors to 9. Jitter
  // can leave the range, hence the clamp below.
  if (b_.glyph3[0] < 0.5f) {
    const float v = std::min(tn, 0.9999f) * N + (r2 - 0.5f) * 2 * b_.glyph3[1];
    if (on) flags.floor_of(v);
    glyph = std::floor(v);
  } else if (b_.glyph3[0] < 1.5f) {
    glyph = std::floor(r2 * N);
  } else {
    const float v = s.seq + slot;
    glyph = v - N * std::floor(v / N);
  }
  glyph = std::clamp(glyph, 0.0f, N - 1);
  const bool is_accent = on && ra < b_.accent[0];
  // Accent glyphs have their own run of tiles starting at glyph0[1], so this choice comes after
  // the clamp to the ordinary ones.
  if (is_accent && b_.glyph0[2] > 0.5f)
    glyph = b_.glyph0[1] + std::clamp(std::floor(hash(s.id, seed + 51) * b_.glyph0[2]), 0.0f, b_.glyph0[2] - 1);

  float g = b_.glyph1[0] * (1 + ((b_.glyph1[2] + (1 - b_.glyph1[2]) * tn) - 1) * b_.glyph1[1]);
  if (moves_.active()) {
    motion::model::Flags f;
    // The base size 0.625 is passed in and divided out again, which leaves a plain multiplier on
    // g.
    g = g * moves_.size_factor(f, features(s), 0.625f, s.place[0], s.place[1]) / 0.625f;
    flags.fragile |= f.fragile;
  }
  flags.fragile |= mflags.fragile;
  const float side = std::max(s.box[1] * g, 1.0f);
  F2 q = s.q;
  if (b_.glyph1[3] > 0 && on) {
    const float gx = neighbour_tone(s, 1, 0, t) - neighbour_tone(s, -1, 0, t);
    const float gy = neighbour_tone(s, 0, 1, t) - neighbour_tone(s, 0, -1, t);
    // Turns the glyph so that its y axis follows the rise in tone, scaled by glyph1[3]. Below
    // 0.004 the direction would be noise, so the glyph stays upright.
    float angle = std::fabs(gx) + std::fabs(gy) > 0.004f ? std::atan2(gy, gx) - kPi * 0.5f : 0.0f;
    angle *= b_.glyph1[3];
    const float c = std::cos(angle), sn = std::sin(angle);
    q = {q[0] * c + q[1] * sn, -q[0] * sn + q[1] * c};
  }

  F2 uv, fit;
  float lod;
  // Mode 0 draws the whole square tile, sized by the cell height. Otherwise the glyph's ink box is
  // stretched over 84 percent of the cell. The level of detail follows the shrink from 128 texels:
  // a side of 32 pixels gives level 2.
  if (b_.glyph0[3] < 0.5f) {
    uv = {q[0] / side + 0.5f, q[1] / side + 0.5f};
    fit = uv;
    lod = std::max(0.0f, std::log2(128.0f / side));
  } else {
    const size_t at = static_cast<size_t>(glyph) * 4;
    const F4 bb{tiles_.boxes[at] / 255.0f, tiles_.boxes[at + 1] / 255.0f, tiles_.boxes[at + 2] / 255.0f,
                tiles_.boxes[at + 3] / 255.0f};
    // The floor of 0.02 keeps a glyph with an empty ink box from collapsing to zero width.
    const F2 bw{std::max(bb[2] - bb[0], 0.02f), std::max(bb[3] - bb[1], 0.02f)};
    const F2 bx{std::max(s.box[0] * g * 0.84f, 1.0f), std::max(s.box[1] * g * 0.84f, 1.0f)};
    fit = {q[0] / bx[0] + 0.5f, q[1] / bx[1] + 0.5f};
    uv = {bb[0] + fit[0] * bw[0], bb[1] + fit[1] * bw[1]};
    lod = std::max(0.0f, std::log2(std::max(128 * bw[0] / bx[0], 128 * bw[1] / bx[1])));
  }
  float coverage = 0;
  // Coverage stays 0 outside the tile and outside the cell, so a large or turned glyph is cut at
  // its own cell and does not spill into the next.
  if (on && fit[0] >= 0 && fit[1] >= 0 && fit[0] <= 1 && fit[1] <= 1 && std::fabs(q[0]) <= s.box[0] * 0.5f &&
      std::fabs(q[1]) <= s.box[1] * 0.5f) {
    coverage = tile(uv[0], uv[1], static_cast<int>(glyph), lod);
    for (float e : {fit[0], fit[1]}) flags.near(e, 0), flags.near(e, 1);
  }

  const float inks = b_.glyph3[2];
  const float ink_code = b_.glyph2[3];
  F3 glyph_colour;
  if (ink_code < 0.5f) glyph_colour = ink(0);
  else if (ink_code < 1.5f) glyph_colour = ink(std::floor(tn * inks));
  else if (ink_code < 2.5f) glyph_colour = ink(std::floor(r1 * inks));
  else if (ink_code < 3.5f) glyph_colour = ink(glyph - inks * std::floor(glyph / inks));
  else if (ink_code < 4.5f) glyph_colour = clamp3(scale3(colour, 1.15f));
  else glyph_colour = blend(tn);
  const F3 accent = accent_colour(hash(s.id, seed + 41));
  if (is_accent && b_.accent[1] < 0.5f) glyph_colour = accent;

  const F2 box = s.box;
  const float gap = b_.fill1[1];
  const F2 half{std::max(box[0] * 0.5f - gap * 0.5f, 0.5f), std::max(box[1] * 0.5f - gap * 0.5f, 0.5f)};
  const float small = std::min(box[0], box[1]);
  const float radius = std::max(0.0f, std::min(b_.fill1[2] * small * 0.5f, small * 0.5f - gap * 0.5f));
  // Signed distance to a rounded rectangle with half size h and corner radius r: negative inside,
  // 0 on the edge, positive outside.
  const auto sd_round = [](F2 p, F2 h, float r) {
    const float dx = std::fabs(p[0]) - h[0] + r, dy = std::fabs(p[1]) - h[1] + r;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - r;
  };
  // Fades over 1.2 pixels centred on the edge, where it is 0.5. It uses s.q, so turning the glyph
  // does not turn the fill.
  const float aF = 1 - smoothstep(-0.6f, 0.6f, sd_round(s.q, half, radius));
  const bool fill_on = on && b_.fill0[0] > 0.5f && b_.fill0[1] <= t && t <= b_.fill0[2];
  // The seed leaves out the slot, so a solid cell stays solid as the loop steps.
  const bool solid = on && hash(s.id, seed + 61) < b_.fill1[3];
  F3 fill_colour;
  const float fink = b_.fill1[0];
  if (fink < 0.5f) fill_colour = rgb(b_.fill_color);
  else if (fink < 1.5f) fill_colour = blend(tn);
  else if (fink < 2.5f) fill_colour = ink(std::floor(hash(s.id, seed + 71) * inks));
  else if (fink < 3.5f) fill_colour = clamp3(scale3(colour, 1.08f));
  else fill_colour = ink(std::floor(tn * inks));

  float ink_alpha = 0;
  // A solid cell hides all else, and an accent drawn as a block comes next, with its letter on top
  // when accent[1] is below 1.5. The other cells get fill, glyph and outline, in that order.
  if (solid) {
    ink_alpha = aF * cell_cover;
    over(accent_colour(hash(s.id, seed + 81)), ink_alpha);
  } else if (is_accent && b_.accent[1] > 0.5f) {
    ink_alpha = aF * cell_cover;
    over(accent, ink_alpha);
    if (b_.accent[1] < 1.5f) over(rgb(b_.key_letter), coverage * ink_alpha);
  } else {
    if (fill_on) {
      ink_alpha = aF * cell_cover;
      over(fill_colour, ink_alpha);
      const float mode = b_.fill0[3];
      // Mode 0 cuts the glyph out of the fill by going back to paper, and ink_alpha drops with it:
      // full coverage inside the box leaves 0. Mode 1 lays the glyph on the fill, and higher modes
      // leave the fill bare.
      if (mode < 0.5f) {
        const float m = coverage * aF;
        for (int k = 0; k < 4; ++k) col[k] = col[k] + (paper[k] - col[k]) * m;
        ink_alpha *= 1 - m;
      } else if (mode < 1.5f) {
        const float ga = coverage * aF * cell_cover;
        over(glyph_colour, ga);
        // Joins the two alphas as layers: 0.5 under 0.5 makes 0.75.
        ink_alpha = ink_alpha + ga * (1 - ink_alpha);
      }
    } else {
      ink_alpha = coverage * cell_cover;
      over(glyph_colour, ink_alpha);
    }
    if (on && b_.box0[0] > 0.5f && b_.box0[1] <= t && t <= b_.box0[2]) {
      const F2 h{std::max(box[0] * 0.5f - b_.box1[0], 0.5f), std::max(box[1] * 0.5f - b_.box1[0], 0.5f)};
      // The absolute distance turns the filled shape into a line along its edge, box0[3] wide and
      // inset by box1[0].
      const float d = std::fabs(sd_round(s.q, h, 0));
      const float w = b_.box0[3] * 0.5f;
      const float ba = (1 - smoothstep(w - 0.6f, w + 0.6f, d)) * cell_cover;
      over(b_.box1[1] > 0.5f ? glyph_colour : rgb(b_.box_color), ba);
      ink_alpha = ink_alpha + ba * (1 - ink_alpha);
    }
  }
  if (b_.box1[2] > 0) {
    // Darkens in horizontal bands, box1[3] of them down the frame. At full strength the factor
    // swings between 0.35 and 1; alpha is left alone.
    const float sc = 0.5f + 0.5f * std::cos(py / b_.frame[1] * b_.box1[3] * kTau);
    const float m = 1 + ((0.35f + 0.65f * sc) - 1) * b_.box1[2];
    for (int k = 0; k < 3; ++k) col[k] *= m;
  }
  Pixel out;
  // A mark of next to no alpha has no colour to speak of: the GPU's filtered
  // coverage may put it on either side of the cut below.
  out.fragile = flags.fragile || (col[3] > 0 && col[3] < 2e-3f);
  // Stops before the division by alpha below.
  if (col[3] <= 0.00001f) return out;
  // Brightens ink by tone and leaves bare paper alone. With accent[2] = 3, t = 0.5 and full ink,
  // the gain is 2. It multiplies the decoded colour, so results may exceed 1.
  const float gain = 1 + ((1 + (b_.accent[2] - 1) * t) - 1) * std::clamp(ink_alpha, 0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) out.rgba[k] = decode1(std::clamp(col[k] / col[3], 0.0f, 1.0f)) * gain;
  out.rgba[3] = col[3];
  return out;
}

}  // namespace

// Each input is a header line followed by raw bytes. For the tiles these are eight levels from 128
// down to 1 texel a side, which comes to 21845 bytes per layer. A missing line break or too few
// tile bytes gives nullopt.
std::optional<Tiles> Tiles::from_bytes(const std::string& tiles, const std::string& boxes) {
  const size_t lf = tiles.find('\n'), blf = boxes.find('\n');
  if (lf == std::string::npos || blf == std::string::npos) return std::nullopt;
  const nlohmann::json head = nlohmann::json::parse(tiles.substr(0, lf), nullptr, false);
  if (!head.is_object() || !head["layers"].is_number_unsigned()) return std::nullopt;
  Tiles t;
  t.layers = head["layers"].get<uint32_t>();
  size_t at = lf + 1;
  for (int k = 0; k < 8; ++k) {
    const size_t n = static_cast<size_t>(t.layers) * (128u >> k) * (128u >> k);
    if (tiles.size() < at + n) return std::nullopt;
    t.levels[k].assign(tiles.begin() + at, tiles.begin() + at + n);
    at += n;
  }
  t.boxes.assign(boxes.begin() + blf + 1, boxes.end());
  // A short box table is padded with zeros to four bytes per layer, so looking up any existing
  // layer stays in bounds.
  t.boxes.resize(std::max<size_t>(t.boxes.size(), 4 * t.layers), 0);
  return t;
}

std::vector<Pixel> render(const blocks::GsParams& gs, const Geometry& g, const std::optional<SoftField>& soft,
                          const blocks::MovesParams& moves, const Picture& source, const Tiles& tiles) {
  // The grids are built once here and shared by all pixels, as mark() is const and changes nothing
  // in the Twin.
  const Twin twin(gs, g, soft, moves, source, tiles);
  const uint32_t w = static_cast<uint32_t>(g.width), h = static_cast<uint32_t>(g.height);
  std::vector<Pixel> out(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = twin.mark(x + 0.5f, y + 0.5f);
  return out;
}

}  // namespace qv::fx::glyph_studio::model
