/*
 * Works out the mosaic on the CPU, pixel by pixel, and says how far each result can be compared
 * with the GPU's. draw copies the parameter blocks into a Ctx and calls mark_at for each output
 * position, averaging several calls when the pixel scale is below 1. mark_at looks for a hit among
 * the subject copies, front to back, and falls back to the grid of word and letter boxes. On the
 * way, near and near_edge raise a shared fragile flag when a comparison is too close to call; draw
 * clears it before each pixel and returns it with the colour.
 */
#include "render/fx/word_mosaic/word_mosaic_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::word_mosaic::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;

// Two compared values closer than this may fall on different sides on the CPU and the GPU.
constexpr float hair = 1e-4f;

float encode1(float c) {
  const float x = std::max(c, 0.0f);
  return encode_display(x);
}
float decode1(float c) {
  const float x = std::max(c, 0.0f);
  return decode_display(x);
}
V3 encode(V3 c) { return {encode1(c[0]), encode1(c[1]), encode1(c[2])}; }
V3 decode(V3 c) { return {decode1(c[0]), decode1(c[1]), decode1(c[2])}; }

// State for one draw call. The pointers are borrowed from draw's arguments and locals, so a Ctx
// must not outlive that call, and field and moves must be set before mark_at runs.
struct Ctx {
  F4 size, tone, grid0, grid1, subj0, subj1, mask0, box0, atl, gutter, fixed_text, spill, anim, profile, loops;
  std::array<F4, 8> palette;
  const std::vector<Rgba>* source;
  Size src;
  const Atlas* atlas;
  bool snap;
  // Only ever raised by the helpers, so a pixel averaged from several samples is fragile as soon
  // as one sample is.
  bool fragile = false;
  const motion::model::Field* field = nullptr;
  const motion::model::Moves* moves = nullptr;
  motion::model::Flags flags;

  bool prof() const { return profile[0] > 0.5f; }
  // Chooses the space for averages, luminance and thresholds: display-encoded when prof() holds,
  // unchanged otherwise. Callers that turn the result back into a colour must decode it under the
  // same condition.
  V3 analysis(V3 c) const { return prof() ? encode(c) : c; }
  V3 mix_ink(V3 a, V3 b, float t) const { return prof() ? decode(mix3(encode(a), encode(b), t)) : mix3(a, b, t); }
  V3 dim_ink(V3 c, float k) const { return prof() ? decode(scale3(encode(c), k)) : scale3(c, k); }
  // Exact equality counts as fragile here, unlike in near_edge.
  void near(float a, float b) { fragile |= std::fabs(a - b) < hair; }
  // A position on a box's edge: one exactly on it (a box's first column at
  // rest) is the GPU's too; one within a hair of it is fragile.
  void near_edge(float a, float b) { fragile |= a != b && std::fabs(a - b) < hair; }

  // A repeatable draw from 0 up to 1 for a cell. n is a salt that keeps the decisions about one
  // cell apart, such as 17 for merging and 71 for spilling; reusing a salt would tie two decisions
  // together. It must not be negative, since it is cast to unsigned.
  float hash(float x, float y, float n) {
    const float v = static_cast<float>(static_cast<uint32_t>(n * 65536.0f)) / 65536.0f;
    const float arg = std::fma(x, f32(127.1), std::fma(y, f32(311.7), f32(53.7) * v));
    return fractf(motion::twin::reproducible_sin(arg) * f32(43758.5453));
  }

  // Gamma comes first, then contrast about 0.5, then brightness. With tone[1] 50 and tone[0] 10, a
  // value of 0.6 after gamma gives 0.1 * 1.5 + 0.5 + 0.1 = 0.75. The input is clamped before pow
  // so that a negative channel can't yield NaN.
  V3 grade(V3 c) const {
    V3 out;
    for (int i = 0; i < 3; ++i) {
      const float g = std::pow(clampf(c[i], 0, 1), 1.0f / std::max(tone[2], f32(0.0001)));
      out[i] = clampf((g - 0.5f) * (1.0f + tone[1] / 100.0f) + 0.5f + tone[0] / 100.0f, 0, 1);
    }
    return out;
  }

  // Nearest texel, graded, with alpha passed through. Positions outside the picture take the
  // border texel, which lets callers step past an edge, but the source must have at least one
  // pixel. Halves round to even in the default rounding mode, so 2.5 reads column 2 and 3.5 column
  // 4.
  Rgba texel(V2 q) const {
    const int x = std::clamp(static_cast<int>(std::nearbyint(q[0])), 0, static_cast<int>(src.width) - 1);
    const int y = std::clamp(static_cast<int>(std::nearbyint(q[1])), 0, static_cast<int>(src.height) - 1);
    const Rgba& t = (*source)[static_cast<size_t>(y) * src.width + x];
    const V3 g = grade({t[0], t[1], t[2]});
    return {g[0], g[1], g[2], t[3]};
  }

  // Estimates a rectangle from five taps, its centre and four quarter points. Colour is weighted
  // by alpha, so clear taps don't darken it: with two opaque taps and three clear ones the colour
  // is the mean of the two and the alpha 0.4. The small floor on the divisor turns a fully clear
  // rectangle black instead of dividing by zero.
  Rgba area(V2 o, float w, float h) const {
    static constexpr float fs[5][2] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    V3 rgb{0, 0, 0};
    float alpha = 0;
    for (const auto& f : fs) {
      const Rgba t = texel({o[0] + w * f[0], o[1] + h * f[1]});
      const V3 a = analysis({t[0], t[1], t[2]});
      for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] + a[i] * t[3];
      alpha = alpha + t[3];
    }
    for (float& c : rgb) c = c / std::max(f32(0.001), alpha);
    if (prof()) rgb = decode(rgb);
    return {rgb[0], rgb[1], rgb[2], f32(0.2) * alpha};
  }

  struct Grid {
    float w, h, s;
  };
  // The grid of mark_at measured in source pixels: cell width, cell height and the spacing between
  // boxes. The spacing stops at 0.6 of the shorter side, so a box keeps at least 0.4 of it.
  Grid source_grid() const {
    const float h = profile[2];
    const float w = std::max(4.0f * fixed_text[3], h * clampf(grid1[0], f32(0.2), 6));
    return {w, h, clampf(profile[3], 0, f32(0.6) * std::min(w, h))};
  }

  // Mean of the four corner texels, taken as the backdrop colour and ignoring their alpha.
  V3 background() const {
    const float lx = static_cast<float>(src.width) - 1, ly = static_cast<float>(src.height) - 1;
    V3 c{0, 0, 0};
    for (V2 q : {V2{0, 0}, V2{lx, 0}, V2{0, ly}, V2{lx, ly}}) {
      const Rgba t = texel(q);
      const V3 a = analysis({t[0], t[1], t[2]});
      for (int i = 0; i < 3; ++i) c[i] = c[i] + a[i];
    }
    c = scale3(c, 0.25f);
    return prof() ? decode(c) : c;
  }

  float mask_lum(V2 q) const {
    const Rgba t = texel(q);
    return luminance(analysis({t[0], t[1], t[2]}));
  }

  // Scores a position from the mask code, testing the highest code first with limits halfway
  // between whole numbers. From 5 down to 0 the score is local contrast, saturation, closeness to
  // mid grey, darkness, lightness and distance from the backdrop. For code 3 a luminance of 0.75
  // scores 1 - 2 * 0.25 = 0.5.
  float mask_score(V2 q, V3 bg) const {
    const float code = mask0[0];
    if (code > 4.5f) {
      const float gx = mask_lum({q[0] + 1, q[1]}) - mask_lum({q[0] - 1, q[1]});
      const float gy = mask_lum({q[0], q[1] + 1}) - mask_lum({q[0], q[1] - 1});
      return clampf(4.0f * std::sqrt(gx * gx + gy * gy), 0, 1);
    }
    const Rgba t = texel(q);
    const V3 c = analysis({t[0], t[1], t[2]});
    const float l = luminance(c);
    if (code > 3.5f) {
      const float hi = std::max(c[0], std::max(c[1], c[2])), lo = std::min(c[0], std::min(c[1], c[2]));
      return hi <= f32(0.001) ? 0.0f : (hi - lo) / hi;
    }
    if (code > 2.5f) return 1.0f - 2.0f * std::fabs(l - 0.5f);
    if (code > 1.5f) return 1.0f - l;
    if (code > 0.5f) return l;
    const V3 b = analysis(bg);
    const float d = std::sqrt((c[0] - b[0]) * (c[0] - b[0]) + (c[1] - b[1]) * (c[1] - b[1]) + (c[2] - b[2]) * (c[2] - b[2]));
    return clampf(d / f32(1.732), 0, 1);
  }

  // A negative code means no mask, so all positions pass. A score equal to the threshold counts as
  // not above it, and mask0[2] turns the answer round.
  bool mask_allows(V2 q, V3 bg) {
    if (mask0[0] < -0.5f) return true;
    const float score = mask_score(q, bg);
    near(score, mask0[1]);
    return (score > mask0[1]) != (mask0[2] > 0.5f);
  }

  // Hashes the 2 x 2 block instead of the cell, so its four cells agree on being merged: columns 4
  // and 5 both give 2.
  bool big(float col, float row) {
    const float h = hash(std::floor(col / 2), std::floor(row / 2), 17);
    near(h, grid1[1]);
    return h < grid1[1];
  }

  // For a merged cell the mask and the alpha are read over the whole block, so its four cells are
  // kept or dropped together. One fully opaque tap in five gives an alpha of 0.2, which is enough
  // to pass.
  bool is_subject(float col, float row, const Grid& sg, V3 bg) {
    V2 o{col * sg.w, row * sg.h};
    V2 sz{sg.w, sg.h};
    if (big(col, row)) {
      o = {2 * std::floor(col / 2) * sg.w, 2 * std::floor(row / 2) * sg.h};
      sz = {2 * sz[0], 2 * sz[1]};
    }
    if (!mask_allows({o[0] + sz[0] * 0.5f, o[1] + sz[1] * 0.5f}, bg)) return false;
    const float a = area(o, sz[0], sz[1])[3];
    near(a, f32(0.04));
    return a >= f32(0.04);
  }

  // Contrast, brightness, saturation and inversion may leave 0..1 between steps; the clamp at the
  // end brings the result back before it is decoded.
  V3 subject_tone(V3 c) const {
    V3 s = analysis(c);
    for (float& v : s) v = clampf(v, 0, 1);
    for (float& v : s) v = (v - 0.5f) * (1.0f + subj0[1] / 100.0f) + 0.5f + subj0[0] / 100.0f;
    s = mix3({luminance(s), luminance(s), luminance(s)}, s, subj0[2]);
    if (subj0[3] > 0.5f)
      for (float& v : s) v = 1.0f - v;
    for (float& v : s) v = clampf(v, 0, 1);
    return prof() ? decode(s) : s;
  }

  // Boosts by lightness: black keeps a factor of 1 and white gets grid1[3]. With grid1[3] at 3, a
  // luminance of 0.5 is doubled.
  V3 emissive(V3 c) const { return scale3(c, mixf(1.0f, std::max(grid1[3], 0.0f), clampf(luminance(c), 0, 1))); }

  V3 text_color(V3 box) {
    if (box0[2] > 0.5f) return {fixed_text[0], fixed_text[1], fixed_text[2]};
    // Lightness is judged on encoded values whatever prof() says, so 0.5 means the middle of the
    // display range.
    const float l = luminance(encode({std::max(box[0], 0.0f), std::max(box[1], 0.0f), std::max(box[2], 0.0f)}));
    near(l, 0.5f);
    const float g = l >= 0.5f ? decode1(f32(0.08)) : decode1(f32(0.97));
    return {g, g, g};
  }

  // Coverage of an atlas glyph at uv, a position from 0 to 1 across the box. The glyph is fitted
  // inside the box with its proportions kept, and the margins left over return 0. If the box is
  // twice as wide as the glyph's shape, r is 2 and uv x from 0.25 to 0.75 spans the glyph.
  float glyph_alpha(V2 uv, uint32_t glyph, float aspect) const {
    const float a = std::max(box0[1], f32(0.0001));
    const float r = aspect / a;
    V2 q = uv;
    if (r > 1) q[0] = (uv[0] - (1.0f - 1.0f / r) / 2.0f) * r;
    else q[1] = (uv[1] - (1.0f - r) / 2.0f) / r;
    if (q[0] < 0 || q[1] < 0 || q[0] > 1 || q[1] > 1) return 0;
    const float cols = std::max(atl[0], 1.0f), rows = std::max(atl[1], 1.0f);
    const uint32_t c = static_cast<uint32_t>(cols);
    // Glyphs fill the atlas row by row: with 10 columns, glyph 13 sits in column 3 of row 1.
    const float u = (static_cast<float>(glyph % c) + q[0]) / cols, v = (static_cast<float>(glyph / c) + q[1]) / rows;
    const Atlas& at = *atlas;
    // The half texel puts sample points on texel centres for the bilinear blend below; px clamps
    // at the atlas border.
    const float x = u * static_cast<float>(at.width) - 0.5f, y = v * static_cast<float>(at.height) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    auto px = [&](float xf, float yf, size_t k) {
      const int ix = std::clamp(static_cast<int>(xf), 0, static_cast<int>(at.width) - 1);
      const int iy = std::clamp(static_cast<int>(yf), 0, static_cast<int>(at.height) - 1);
      return static_cast<float>((*at.pixels)[(static_cast<size_t>(iy) * at.width + ix) * 4 + k]) / 255.0f;
    };
    // The strongest of the four channels counts, so coverage may be stored in colour or in alpha.
    float best = 0;
    for (size_t k = 0; k < 4; ++k)
      best = std::max(best, mixf(mixf(px(x0, y0, k), px(x0 + 1, y0, k), fx), mixf(px(x0, y0 + 1, k), px(x0 + 1, y0 + 1, k), fx), fy));
    return best;
  }

  // The spill[3] switch is tested last because it overrides the gutter's own alpha.
  Rgba gutter_colour() const {
    float a = 1;
    if (tone[3] > 0.5f) a = gutter[3];
    if (spill[3] > 0.5f) a = 0;
    return {gutter[0], gutter[1], gutter[2], a};
  }

  // Now and then replaces a word. The 9 * h term staggers the ticks so boxes don't change
  // together, and with anim[2] at 1 a quarter of the draws swap. For 10 words, glyph 4 and r 0.1
  // the new index is (4 + 1 + 73) % 10 = 8. words must not be 0.
  uint32_t swap(uint32_t glyph, float ax, float ay, uint32_t words) {
    if (anim[0] <= 0.5f) return glyph;
    const float h = hash(ax, ay, 91);
    const float tick = std::floor(f32(0.7) * size[2] * anim[1] + 9.0f * h);
    const float r = hash(191.0f * h, tick, 7);
    near(r, f32(0.25) * anim[2]);
    if (r < f32(0.25) * anim[2]) return (glyph + 1u + static_cast<uint32_t>(std::floor(733.0f * r))) % words;
    return glyph;
  }

  V3 palette_row(float ax, float ay, float n, uint32_t rows) {
    const uint32_t i = static_cast<uint32_t>(std::floor(hash(ax, ay, n) * 997.0f)) % rows;
    // Rows beyond the eighth share the last entry, which keeps the index inside the array. rows
    // must be at least 1.
    const F4& p = palette[std::min(i, 7u)];
    return {p[0], p[1], p[2]};
  }

  // The field's answer for a box of `cell` centred at `centre` (output
  // pixels), its tone read at `source_centre`.
  struct Fld {
    bool on = false;
    float size = 1, scale = 1, alpha = 1, shade = -1, rot = 0, squash = 1, back = 0, drop = 0;
    V2 scatter{0, 0};
  };
  bool field_live() const {
    const motion::model::Field& f = *field;
    return f.mode_on() || f.gap_on() || f.rotate_on() || f.scatter_on() || f.settle_on() || f.pump_on() ||
           f.cascade_on() || f.palette_on() || f.flip_on();
  }
  // Two values drive the answer: fv, the pumped luminance of the source under the box, and f, the
  // field evaluated at the box centre. Both depend on the box and not on the pixel, so a box moves
  // and fades as one.
  Fld field_at(V2 centre, V2 cell, V2 source_centre) {
    Fld r;
    if (!field->active() || !field_live()) return r;
    const float nx = clampf(centre[0] / std::max(1.0f, size[0] - 1.0f), 0, 1);
    const float ny = clampf(centre[1] / std::max(1.0f, size[1] - 1.0f), 0, 1);
    const Rgba t = texel(source_centre);
    const float fv = field->pump(luminance(analysis({t[0], t[1], t[2]})));
    const float f = field->at(flags, nx, ny, field->phase(), fv);
    const auto gap = field->gap_factors(flags, f);
    const auto reveal = field->reveal_factors(flags, nx, ny, fv);
    const auto flip = field->flip_factors(flags, f);
    r.on = true;
    r.size = field->blend_unit(fv, f);
    // Gap and reveal multiply, so either can hide the box by itself.
    r.alpha = gap[0] * reveal[0];
    r.scale = gap[1];
    r.drop = reveal[1];
    r.rot = field->rotation(flags, f, centre[0], centre[1], field->phase());
    r.squash = flip[0];
    r.back = flip[1];
    const auto scatter = field->scatter_offset(flags, nx, ny, cell[0], cell[1]);
    r.scatter = {scatter[0], scatter[1]};
    if (field->palette_on()) r.shade = field->replace() ? f : fv;
    return r;
  }
  // Maps an output offset back into the box's own frame, so it turns by the opposite angle and
  // divides by the squash: at 0.5, a point 10 below the centre reads 20 below it. The floor of
  // 0.05 avoids dividing by zero when a box is edge-on.
  static V2 turn(V2 v, const Fld& fld) {
    const float cs = std::cos(fld.rot), sn = std::sin(fld.rot);
    V2 o{v[0] * cs + v[1] * sn, v[1] * cs - v[0] * sn};
    o[1] = o[1] / std::max(fld.squash, f32(0.05));
    if (fld.back > 0.5f) o[1] = -o[1];
    return o;
  }
  V3 field_palette(float shade) const {
    const auto c = field->palette_color(shade);
    return {c[0], c[1], c[2]};
  }

  // Takes an output position and scales it to the source by profile[1]. The four extra luma reads
  // happen only when atl[3] asks for edges; otherwise edge is 0.
  motion::model::Features features_at(V2 q) const {
    const float lx = static_cast<float>(src.width) - 1, ly = static_cast<float>(src.height) - 1;
    const V2 s{clampf(q[0] * profile[1], 0, lx), clampf(q[1] * profile[1], 0, ly)};
    const Rgba c = texel(s);
    float edge = 0;
    if (atl[3] > 0.5f) {
      const auto l = [&](float dx, float dy) {
        const Rgba t = texel({s[0] + dx, s[1] + dy});
        return motion::model::moves_luma({t[0], t[1], t[2]});
      };
      const float r = l(1, 0), le = l(-1, 0), d = l(0, 1), u = l(0, -1);
      edge = clampf(2.6f * std::sqrt((le - r) * (le - r) + (u - d) * (u - d)), 0, 1);
    }
    return motion::model::moves_features({c[0], c[1], c[2]}, edge);
  }
  // One step of undoing the moves. The offset is read at the origin of the 2 x 2 block holding
  // guess, so a block shifts as a unit and merged boxes aren't torn.
  V2 cell_warp(V2 p, V2 guess, float W, float H) {
    const float qx = std::max(2 * W, 1.0f), qy = std::max(2 * H, 1.0f);
    const V2 origin{std::floor(guess[0] / qx) * qx, std::floor(guess[1] / qy) * qy};
    for (float g : {guess[0] / qx, guess[1] / qy}) {
      near_edge(fractf(g), 0);
      near_edge(fractf(g), 1);
    }
    const auto o = moves->offset(flags, features_at(origin), origin[0] / std::max(size[0], 1.0f),
                                 origin[1] / std::max(size[1], 1.0f), H, size[0], size[1]);
    return {p[0] - o[0], p[1] - o[1]};
  }
  // The size moves' factor of a box whose rest size is `rest`, centred at `centre`.
  float size_move(float rest, V2 centre) {
    return moves->size_factor(flags, features_at(centre), rest, centre[0] / std::max(size[0], 1.0f),
                              centre[1] / std::max(size[1], 1.0f)) /
           rest;
  }

  // Colour of the mosaic at one output position. The moves are undone first, then the subject
  // copies are tried, then the base grid; the first one that covers the position returns.
  Rgba mark_at(V2 p0) {
    const float H = grid0[0];
    const float W = std::max(4.0f * anim[3], H * clampf(grid1[0], f32(0.2), 6));
    const float s = clampf(grid0[1], 0, f32(0.6) * std::min(W, H));
    const float half = s / 2;
    // Counts are held to at least 1 because they serve as divisors of the remainders below.
    const uint32_t words = static_cast<uint32_t>(std::max(1.0f, std::nearbyint(size[3])));
    const uint32_t letters = static_cast<uint32_t>(std::max(1.0f, std::nearbyint(mask0[3])));
    const uint32_t rows = static_cast<uint32_t>(std::max(1.0f, std::nearbyint(box0[0])));
    const Grid sg = source_grid();
    const float to_source = profile[1];
    const float u = anim[3];
    const bool live = moves->live();
    V2 p = p0;
    if (live) {
      V2 at = p0;
      // Which block a point came from depends on the offset, and the offset on the block, so the
      // answer is refined by repetition. Each round starts again from p0, so offsets don't add up.
      for (int k = 0; k < static_cast<int>(loops[0]); ++k) at = cell_warp(p0, at, W, H);
      p = at;
    }
    V2 e = p;
    // e is the centre of the u-sized block around p. Cells and edges are decided with e and glyphs
    // and tiles are placed with p, so edges step in blocks while the artwork keeps its detail.
    // With u 3, positions 6.5, 7.5 and 8.5 all give 7.5.
    if (snap && u > 1) e = {(std::floor(p[0] / u) + 0.5f) * u, (std::floor(p[1] / u) + 0.5f) * u};
    for (float v : {e[0] / W, e[1] / H}) {
      near_edge(fractf(v), 0);
      near_edge(fractf(v), 1);
    }
    V3 bg{0, 0, 0};
    // Only mask code 0 compares with the backdrop, so the corner reads are skipped for the others.
    if (mask0[0] > -0.5f && mask0[0] < 0.5f) bg = background();

    const int layers = static_cast<int>(clampf(subj1[0], 1, 15));
    // Copy 0 is in front. Copy i is displaced by i times the shift, so a shift of 6 puts copy 2 at
    // 12; a continue lets the next copy or the base grid show through.
    for (int i = 0; i < layers; ++i) {
      const V2 shift{static_cast<float>(i) * subj1[1], static_cast<float>(i) * subj1[2]};
      const V2 pi{p[0] - shift[0], p[1] - shift[1]};
      const V2 ei{e[0] - shift[0], e[1] - shift[1]};
      if (ei[0] < 0 || ei[1] < 0 || ei[0] >= size[0] || ei[1] >= size[1]) continue;
      const float col = std::floor(ei[0] / W), row = std::floor(ei[1] / H);
      if (!is_subject(col, row, sg, bg)) continue;
      if (i > 0) {
        // The layer number is not part of the hash, so the copies behind the front one drop the
        // same cells.
        const float h = hash(col, row, 83);
        near(h, subj1[3]);
        if (h >= subj1[3]) continue;
      }
      const V2 corner{col * W, row * H};
      const V2 l{pi[0] - corner[0], pi[1] - corner[1]};
      const V2 le{ei[0] - corner[0], ei[1] - corner[1]};
      const V2 source_centre{(col + 0.5f) * sg.w, (row + 0.5f) * sg.h};
      const Fld fld = field_at({corner[0] + W * 0.5f, corner[1] + H * 0.5f}, {W, H}, source_centre);
      float mX = half, mY = half, m = 1;
      if (live) {
        // Share of the cell height the box fills at rest. With H 40, s 4 and a factor of 0.5, mY
        // becomes 20 - 36 * 0.25 = 11, which leaves a box 18 high.
        const float rest = clampf((H - s) / H, f32(0.001), 1);
        m = size_move(rest, {corner[0] + W * 0.5f, corner[1] + H * 0.5f});
        if (m != 1) {
          mX = clampf(W / 2 - (W - s) * m / 2, 0, W / 2);
          mY = clampf(H / 2 - (H - s) * m / 2, 0, H / 2);
        }
        if (W - 2 * mX <= f32(0.01) || H - 2 * mY <= f32(0.01)) continue;
      }
      for (float v : {le[0] - mX, W - mX - le[0], le[1] - mY, H - mY - le[1]}) near_edge(v, 0);
      if (le[0] < mX || le[0] > W - mX || le[1] < mY || le[1] > H - mY) continue;
      const float gap = std::min(std::min(le[0] - mX, W - mX - le[0]), std::min(le[1] - mY, H - mY - le[1]));
      near_edge(gap, u);
      // A dark outline one unit wide. It returns before the fade test below, so it remains when
      // the field hides the inside of the box.
      if (gap < u) {
        const float g = decode1(f32(0.05));
        return {g, g, g, 1};
      }
      near(fld.alpha, f32(0.001));
      if (fld.alpha <= f32(0.001)) continue;
      const bool is_big = big(col, row);
      V2 anchor{col, row};
      V2 box_size{W, H};
      if (is_big) {
        anchor = {2 * std::floor(col / 2), 2 * std::floor(row / 2)};
        box_size = {2 * W, 2 * H};
      }
      bool spills = false;
      if (grid0[3] > f32(0.001)) {
        // A merged box looks two cells away, past its own block. Neighbours are tested against the
        // mask alone, so without a mask there are no spill boxes.
        const float reach = is_big ? 2.0f : 1.0f;
        bool edge = false;
        const V2 ds[4] = {{sg.w * reach, 0}, {-sg.w * reach, 0}, {0, sg.h * reach}, {0, -sg.h * reach}};
        for (int k = 0; k < static_cast<int>(loops[1]) && k < 4; ++k) {
          if (!mask_allows({source_centre[0] + ds[k][0], source_centre[1] + ds[k][1]}, bg)) {
            edge = true;
            break;
          }
        }
        const float h = hash(anchor[0], anchor[1], 71);
        if (edge) near(h, grid0[3]);
        spills = edge && h < grid0[3];
      }
      // Darkens each copy by a further 0.07. The limit of 15 layers keeps this above zero: the
      // last one gets 1 - 0.98 = 0.02.
      const float k = 1.0f - f32(0.07) * static_cast<float>(i);
      if (spills) {
        uint32_t glyph = static_cast<uint32_t>(std::floor(hash(anchor[0], anchor[1], 41) * 9973.0f)) % words;
        glyph = swap(glyph, anchor[0], anchor[1], words);
        const float iw = (box_size[0] - s) * m, ih = (box_size[1] - s) * m;
        V2 uv{(l[0] - mX) / iw, (l[1] - mY) / ih};
        if (fld.on) {
          // Dividing the lookup by f shrinks the word about the box centre; the lower bound keeps
          // the divisor off zero.
          const float f = clampf(fld.size * fld.scale, f32(0.05), 1);
          const V2 t = turn({(uv[0] - 0.5f) / f, (uv[1] - 0.5f) / f}, fld);
          uv = {t[0] + 0.5f, t[1] + 0.5f};
        }
        V3 box{spill[0], spill[1], spill[2]};
        if (grid1[2] > 0.5f) box = palette_row(anchor[0], anchor[1], 29, rows);
        if (fld.shade >= 0) box = field_palette(fld.shade);
        const float a = glyph_alpha(uv, glyph, iw / ih) * fld.alpha;
        const V3 c = dim_ink(mix_ink(box, emissive(text_color(box)), a), k);
        return {c[0], c[1], c[2], 1};
      }
      // A box without a word is split into d by d tiles, each showing the mean of its own patch of
      // the source.
      const float d = std::max(1.0f, std::nearbyint(grid0[2]));
      const float sw = (W - 2 * mX) / d, sh = (H - 2 * mY) / d;
      const V2 sub{std::floor((l[0] - mX) / sw), std::floor((l[1] - mY) / sh)};
      if (fld.on) {
        const float f = clampf(fld.size * fld.scale, 0, 1);
        const float ix = (l[0] - mX - sub[0] * sw) / sw, iy = (l[1] - mY - sub[1] * sh) / sh;
        near(std::fabs(ix - 0.5f), f * 0.5f);
        near(std::fabs(iy - 0.5f), f * 0.5f);
        // The field shrinks each tile about its own centre, and a point in the gap it leaves goes
        // on to the next copy.
        if (std::fabs(ix - 0.5f) > f * 0.5f || std::fabs(iy - 0.5f) > f * 0.5f) continue;
      }
      float smX = mX * to_source, smY = mY * to_source;
      // An inset that hasn't moved is taken from the source grid directly, since scaling it could
      // round differently and shift the patch.
      if (mX == half) smX = sg.s / 2;
      if (mY == half) smY = sg.s / 2;
      const float ssw = (sg.w - 2 * smX) / d, ssh = (sg.h - 2 * smY) / d;
      const Rgba c = area({col * sg.w + smX + sub[0] * ssw, row * sg.h + smY + sub[1] * ssh}, ssw, ssh);
      const V3 t = dim_ink(emissive(subject_tone({c[0], c[1], c[2]})), k);
      Rgba tile{t[0], t[1], t[2], 1};
      // A fading tile becomes see-through when the gutter is clear, and otherwise blends towards
      // the gutter colour.
      if (fld.alpha < f32(0.999)) {
        if (spill[3] > 0.5f) {
          tile[3] = fld.alpha;
        } else {
          const V3 g = mix_ink({gutter[0], gutter[1], gutter[2]}, t, fld.alpha);
          tile = {g[0], g[1], g[2], 1};
        }
      }
      return tile;
    }

    const float bx = std::floor(e[0] / W), by = std::floor(e[1] / H);
    const bool merged = big(bx, by);
    // Letters follow the words in the atlas: with 40 words and 12 letters they are glyphs 40 to
    // 51. A merged block takes an index below words instead.
    uint32_t glyph = words + static_cast<uint32_t>(std::floor(hash(bx, by, 57) * 9973.0f)) % letters;
    float bw = W, bh = H;
    V2 anchor{bx, by};
    if (merged) {
      anchor = {2 * std::floor(bx / 2), 2 * std::floor(by / 2)};
      glyph = static_cast<uint32_t>(std::floor(hash(std::floor(bx / 2), std::floor(by / 2), 41) * 9973.0f)) % words;
      bw = 2 * W;
      bh = 2 * H;
    }
    const V2 origin{anchor[0] * W, anchor[1] * H};
    const float sbw = merged ? 2 * sg.w : sg.w, sbh = merged ? 2 * sg.h : sg.h;
    const Rgba A = area({anchor[0] * sg.w, anchor[1] * sg.h}, sbw, sbh);
    near(A[3], 10.0f / 255.0f);
    // Where the source is nearly clear nothing is drawn, not even the gutter.
    if (A[3] < 10.0f / 255.0f) return {0, 0, 0, 0};
    V2 l{p[0] - origin[0], p[1] - origin[1]};
    V2 le{e[0] - origin[0], e[1] - origin[1]};
    float mX = half, mY = half, iw = bw - s, ih = bh - s;
    const V2 centre{origin[0] + bw * 0.5f, origin[1] + bh * 0.5f};
    const Fld fld = field_at(centre, {bw, bh}, {anchor[0] * sg.w + sbw * 0.5f, anchor[1] * sg.h + sbh * 0.5f});
    float m = 1;
    if (live) m = size_move(clampf((bh - s) / bh, f32(0.001), 1), centre);
    near(fld.alpha, f32(0.001));
    if (fld.alpha <= f32(0.001)) return gutter_colour();
    if (fld.on) {
      const V2 c{bw * 0.5f, bh * 0.5f};
      // Scatter and drop are subtracted before turning, the reverse of placing the box; drop
      // counts in box heights. The edge position le gets the same treatment so that outline and
      // glyph stay together.
      V2 v{l[0] - c[0] - fld.scatter[0], l[1] - c[1] - fld.scatter[1] - fld.drop * bh};
      v = turn(v, fld);
      l = {v[0] + c[0], v[1] + c[1]};
      V2 ve{le[0] - c[0] - fld.scatter[0], le[1] - c[1] - fld.scatter[1] - fld.drop * bh};
      ve = turn(ve, fld);
      le = {ve[0] + c[0], ve[1] + c[1]};
      const float f = clampf(fld.size * fld.scale, 0, 1);
      // Shrinks about the centre: for bw 40, iw 36 and f 0.5 the margin is (40 - 18) / 2 = 11. The
      // margins use the old iw and ih, so they must be set first.
      mX = (bw - iw * f) / 2;
      mY = (bh - ih * f) / 2;
      iw = std::max(iw * f, f32(0.001));
      ih = std::max(ih * f, f32(0.001));
    }
    if (live) {
      const float nw = clampf(iw * m, f32(0.001), bw), nh = clampf(ih * m, f32(0.001), bh);
      // Half the change in size goes to each margin, which keeps the box centred.
      mX = mX + (iw - nw) / 2;
      mY = mY + (ih - nh) / 2;
      iw = nw;
      ih = nh;
      if (iw <= f32(0.01) || ih <= f32(0.01)) return gutter_colour();
    }
    for (float v : {le[0] - mX, bw - mX - le[0], le[1] - mY, bh - mY - le[1]}) near_edge(v, 0);
    if (le[0] < mX || le[0] > bw - mX || le[1] < mY || le[1] > bh - mY) return gutter_colour();
    V3 box = palette_row(anchor[0], anchor[1], 13, rows);
    if (box0[3] > f32(0.001)) {
      const float lm = clampf(luminance(analysis({A[0], A[1], A[2]})), 0, 1);
      V3 w = analysis(box);
      // Tints the box by the source's lightness, from a factor of 0.55 on black through 1 at 0.5
      // to 1.45 on white; box0[3] sets how much of it applies.
      for (float& v : w) v = clampf(mixf(v, v * (f32(0.55) + f32(0.9) * lm), box0[3]), 0, 1);
      box = prof() ? decode(w) : w;
    }
    if (fld.shade >= 0) box = field_palette(fld.shade);
    // Letters keep their glyph; only words take part in swapping.
    if (glyph < words) glyph = swap(glyph, anchor[0], anchor[1], words);
    const float a = glyph_alpha({(l[0] - mX) / iw, (l[1] - mY) / ih}, glyph, iw / ih);
    V3 c = mix_ink(box, emissive(text_color(box)), a);
    if (fld.alpha < f32(0.999) && spill[3] <= 0.5f) c = mix_ink({gutter[0], gutter[1], gutter[2]}, c, fld.alpha);
    Rgba out{c[0], c[1], c[2], 1};
    if (tone[3] > 0.5f) out[3] = gutter[3];
    if (spill[3] > 0.5f) out[3] = out[3] * fld.alpha;
    return out;
  }
};

}  // namespace

// Returns the pixels row by row, top to bottom. source must hold at least source_size.width *
// source_size.height entries, and the profile values must already describe the source grid.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Atlas& atlas, const blocks::WordMosaicParams& wm,
                                       const blocks::FieldParams& field, const blocks::MovesParams& moves,
                                       bool snap_edges) {
  Ctx c;
  c.size = f4(wm.size), c.tone = f4(wm.tone), c.grid0 = f4(wm.grid0), c.grid1 = f4(wm.grid1);
  c.subj0 = f4(wm.subj0), c.subj1 = f4(wm.subj1), c.mask0 = f4(wm.mask0), c.box0 = f4(wm.box0);
  c.atl = f4(wm.atlas), c.gutter = f4(wm.gutter), c.fixed_text = f4(wm.fixedText), c.spill = f4(wm.spill);
  c.anim = f4(wm.anim), c.profile = f4(wm.profile), c.loops = f4(wm.loops);
  for (size_t j = 0; j < 8; ++j) c.palette[j] = f4(wm.palette[j]);
  c.source = &source;
  c.src = source_size;
  c.atlas = &atlas;
  c.snap = snap_edges;
  const motion::model::Field fm(field);
  const motion::model::Moves mm(moves);
  c.field = &fm;
  c.moves = &mm;
  std::vector<Pixel> out;
  out.reserve(static_cast<size_t>(output.width) * output.height);
  const float ps = c.anim[3];
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      // Cleared for each pixel, or one doubtful pixel would mark all that follow.
      c.fragile = false;
      c.flags = {};
      const V2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      Rgba v{};
      if (ps >= 1) {
        v = c.mark_at(p);
      } else {
        // Below one output pixel per unit the pixel is sampled on an n by n grid of at most 4 by
        // 4. A ps of 0.4 gives n 3 and offsets of -1/3, 0 and 1/3. Colour and alpha are averaged
        // separately.
        const int n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / ps)));
        Rgba sum{0, 0, 0, 0};
        for (int k = 0; k < n * n; ++k) {
          const V2 o{(static_cast<float>(k % n) + 0.5f) / static_cast<float>(n) - 0.5f,
                     (static_cast<float>(k / n) + 0.5f) / static_cast<float>(n) - 0.5f};
          const Rgba s = c.mark_at({p[0] + o[0], p[1] + o[1]});
          for (int i = 0; i < 4; ++i) sum[i] = sum[i] + s[i];
        }
        for (int i = 0; i < 4; ++i) v[i] = sum[i] / static_cast<float>(n * n);
      }
      // Doubt from this model or from the shared motion code marks the pixel, as does a setting
      // the motion code reports as unsupported.
      out.push_back({v, c.fragile || c.flags.fragile || !c.flags.supported});
    }
  }
  return out;
}

}  // namespace qv::fx::word_mosaic::model
