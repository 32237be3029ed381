/*
 * Computes on the CPU what the stitch poster's shaders should produce, so tests can compare the
 * two. frame() chains the stages: reduce() averages the source into cells, kmeans() finds the
 * palette and gives each subject cell a thread colour, and the pixel loop then paints crossed
 * strokes from those threads. Seeds, stride and sweep count come from the same shared definitions
 * the GPU side uses, and intermediate values are rounded where the GPU stores them in half-float
 * targets. Colours are averaged and matched in display encoding and turned linear only when a
 * stroke is painted.
 */
#include "render/fx/stitch_poster/palette_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/fx/stitch_poster/palette.h"
#include "render/fx/stitch_poster/params.h"
#include "render/graph/look/shader_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::stitch_poster::model {

namespace {

using look::f32;
using qv::test::twin::decode_display, qv::test::twin::encode_display, qv::test::twin::encode_display3;

// Finds the texel under tap t of 6 along one axis of cell c, with taps at the centres of six equal
// parts. Splitting off a / count first keeps the products small without changing the floored
// result. With 48 texels over 12 cells, cell 1 taps texels 4, 5, 5, 6, 7, 7.
uint32_t tap_of(uint32_t c, uint32_t t, uint32_t extent, uint32_t count) {
  const uint32_t a = c * extent;
  return std::min(a / count + ((a % count) * 12u + (2u * t + 1u) * extent) / (12u * count), extent - 1u);
}

float to_srgb(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return encode_display(c);
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// `n` is filled in after construction as cols x rows. The subject test is strict, so a cell whose
// alpha equals the floor is not a subject.
struct Grid {
  uint32_t cols, rows, n, k;
  float floor_alpha;
  bool subject(const Rgba& c) const { return c[3] > floor_alpha; }
};

// The strict comparison gives ties to the lowest slot. If two centroids are equal, the later one
// therefore gets no votes and is reseeded in that sweep.
uint32_t nearest(const std::vector<Rgba>& centroids, const Rgba& c, uint32_t k) {
  uint32_t best = 0;
  float dist = 3.4e38f;
  for (uint32_t i = 0; i < k; ++i) {
    const float d[3] = {centroids[i][0] - c[0], centroids[i][1] - c[1], centroids[i][2] - c[2]};
    const float e = dot3(d, d);
    if (e < dist) dist = e, best = i;
  }
  return best;
}

// Forward one cell at a time from `start`, wrapping; -1 when no cell is a subject cell.
int64_t walk(const std::vector<Rgba>& cells, const Grid& g, uint32_t start) {
  for (uint32_t step = 0; step < g.n; ++step) {
    // Wraps past the last cell: with 120 cells and a start of 118, the order is 118, 119, 0, 1.
    const uint32_t i = (start + step) % g.n;
    if (g.subject(cells[i])) return i;
  }
  return -1;
}

}  // namespace

// Each cell averages 6 x 6 taps, then applies saturation (look.x) and contrast (look.y) to the
// averaged colour.
std::vector<Rgba> reduce(const std::vector<Rgba>& source, Size source_size, const blocks::StitchParams& block) {
  const uint32_t cols = static_cast<uint32_t>(block.grid.x), rows = static_cast<uint32_t>(block.grid.y);
  const float s = f32(block.look.x), con = f32(block.look.y);
  std::vector<Rgba> out(size_t{cols} * rows);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      float sum[3] = {0, 0, 0}, alpha = 0;
      for (uint32_t k = 0; k < 36; ++k) {
        const uint32_t x = tap_of(c, k % 6, source_size.width, cols), y = tap_of(r, k / 6, source_size.height, rows);
        const Rgba& t = source[size_t{y} * source_size.width + x];
        // Weighting by alpha keeps the colour of transparent texels out of the average.
        for (int i = 0; i < 3; ++i) sum[i] += to_srgb(t[i]) * t[3];
        alpha += t[3];
      }
      // The floor avoids dividing by zero in a cell with no coverage.
      const float d = std::max(alpha, 0.0001f);
      const float v[3] = {sum[0] / d, sum[1] / d, sum[2] / d};
      // Each row adds up to 1, so greys keep their value at any saturation. With s = 1 this is the
      // identity; with s = 0 all three rows are the same luma weights and the result is grey.
      const float m[3][3] = {{0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s},
                             {0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s},
                             {0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s}};
      Rgba o{};
      // Contrast pivots on 0.5: at 1.15, a value of 0.8 becomes 0.845. The clamp comes before the
      // rounding, so stored colours stay within 0 to 1.
      for (int i = 0; i < 3; ++i) o[i] = look::round_half(std::clamp((dot3(m[i], v) - 0.5f) * con + 0.5f, 0.0f, 1.0f));
      o[3] = look::round_half(alpha / 36.0f);
      out[size_t{r} * cols + c] = o;
    }
  return out;
}

// Needs at least one cell, because starts are taken modulo the cell count, and at most 40 colours,
// because the centroid and sum arrays have 40 slots.
Palette kmeans(const std::vector<Rgba>& cells, const blocks::StitchParams& block) {
  Grid g{static_cast<uint32_t>(block.grid.x), static_cast<uint32_t>(block.grid.y), 0, static_cast<uint32_t>(block.size.z),
         f32(block.size.w)};
  g.n = g.cols * g.rows;
  Palette p;
  p.centroids.assign(40, Rgba{0, 0, 0, 0});
  const blocks::SeedParams seeds = seed_draws();
  for (uint32_t k = 0; k < g.k; ++k) {
    // Each lane packs four draws, so slot 6 reads the z value of lane 1.
    const blocks::V4& lane = seeds.lanes[k / 4];
    const float draw = f32(k % 4 == 0 ? lane.x : k % 4 == 1 ? lane.y : k % 4 == 2 ? lane.z : lane.w);
    // Scales the draw to a cell index, so 0.5 over 120 cells starts at 60. The clamp keeps a draw
    // of 1 on the last cell.
    const uint32_t start =
        static_cast<uint32_t>(std::clamp(std::floor(draw * static_cast<float>(g.n)), 0.0f, static_cast<float>(g.n - 1)));
    const int64_t pick = walk(cells, g, start);
    // Without any subject cell the start cell itself supplies the colour, so the index is valid
    // either way.
    const Rgba& c = cells[pick >= 0 ? static_cast<size_t>(pick) : start];
    p.centroids[k] = {c[0], c[1], c[2], 1};
  }
  const uint32_t stride = vote_stride({g.cols, g.rows});
  for (uint32_t sweep = 0; sweep < sweeps; ++sweep) {
    std::vector<uint32_t> sums(160, 0);
    // Only every stride-th cell votes, but the final resolve below still visits all of them.
    for (uint32_t i = 0; i < g.n; i += stride) {
      const Rgba& c = cells[i];
      if (!g.subject(c)) continue;
      const uint32_t k = nearest(p.centroids, c, g.k);
      // Votes add whole steps of 1/255, so the order of adding cannot change a sum as it could
      // with floats.
      for (int ch = 0; ch < 3; ++ch)
        sums[4 * k + ch] += static_cast<uint32_t>(std::nearbyint(std::clamp(c[ch], 0.0f, 1.0f) * 255.0f));
      sums[4 * k + 3] += 1;
    }
    for (uint32_t k = 0; k < g.k; ++k) {
      const uint32_t count = sums[4 * k + 3];
      if (count > 0) {
        // Undoes the 255 scale and averages in one division: two votes of 100 and 200 give 300 /
        // 510, about 0.588.
        const float d = static_cast<float>(count) * 255.0f;
        p.centroids[k] = {static_cast<float>(sums[4 * k]) / d, static_cast<float>(sums[4 * k + 1]) / d,
                          static_cast<float>(sums[4 * k + 2]) / d, 1};
      } else {
        // An empty slot restarts at a cell derived from its index alone, with the product wrapping
        // at 32 bits. For 120 cells, slot 1 starts at 1 and slot 2 at 106.
        const int64_t pick = walk(cells, g, (k * 2654435761u) % g.n);
        // If no cell is a subject, the slot keeps its earlier colour.
        if (pick >= 0) p.centroids[k] = {cells[pick][0], cells[pick][1], cells[pick][2], 1};
      }
    }
  }
  p.threads.assign(g.n, Rgba{0, 0, 0, 0});
  for (uint32_t i = 0; i < g.n; ++i) {
    if (!g.subject(cells[i])) continue;
    const Rgba& c = p.centroids[nearest(p.centroids, cells[i], g.k)];
    // The thread keeps the cell's own alpha, which lets the fabric pass repeat the subject test on
    // threads alone.
    p.threads[i] = {look::round_half(c[0]), look::round_half(c[1]), look::round_half(c[2]), cells[i][3]};
  }
  p.centroids.resize(g.k);
  return p;
}

namespace {

namespace mm = motion::model;
using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

// Draw k depends only on k, not on earlier draws, so every pixel that touches a stitch gets the
// same wobble for it. The arithmetic relies on unsigned wraparound.
float wobble_draw(uint32_t k) {
  uint32_t t = 1717u + k * 0x6D2B79F5u;
  t = (t ^ (t >> 15)) * (t | 1u);
  t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
  return static_cast<float>(t ^ (t >> 14)) / 4294967296.0f;
}

// `k` scales the display-encoded colour and is clamped; `gain` applies after decoding, so the
// result may exceed 1.
V3 linear_of(V3 c, float k, float gain) {
  return {decode_display(std::clamp(c[0] * k, 0.0f, 1.0f)) * gain,
          decode_display(std::clamp(c[1] * k, 0.0f, 1.0f)) * gain,
          decode_display(std::clamp(c[2] * k, 0.0f, 1.0f)) * gain};
}

// Distance from p to the nearest point of the segment. The small floor handles a segment of zero
// length, which then gives the distance to a.
float seg(V2 p, V2 a, V2 b) {
  const float abx = b[0] - a[0], aby = b[1] - a[1];
  const float t =
      std::clamp(((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) / std::max(abx * abx + aby * aby, 1e-12f), 0.0f, 1.0f);
  const float dx = p[0] - (a[0] + abx * t), dy = p[1] - (a[1] + aby * t);
  return std::sqrt(dx * dx + dy * dy);
}

// Source-over with colours not premultiplied, hence the division by the new alpha. Half-covering a
// half-opaque pixel gives alpha 0.75, with the new colour weighing two thirds.
Rgba over(Rgba d, V3 c, float a) {
  if (a <= 0) return d;
  const float oa = a + d[3] * (1 - a);
  if (oa <= 0) return {0, 0, 0, 0};
  return {(c[0] * a + d[0] * d[3] * (1 - a)) / oa, (c[1] * a + d[1] * d[3] * (1 - a)) / oa,
          (c[2] * a + d[2] * d[3] * (1 - a)) / oa, oa};
}

}  // namespace

std::optional<std::vector<Rgba>> frame(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::StitchParams& block, const blocks::MovesParams& moves_block,
                                       const blocks::FieldParams& field_block) {
  blocks::StitchParams reduce_block = block;
  reduce_block.size.x = source_size.width, reduce_block.size.y = source_size.height;
  const std::vector<Rgba> cells = reduce(source, source_size, reduce_block);
  const Palette pal = kmeans(cells, block);
  const mm::Field field(field_block);
  const mm::Moves moves(moves_block);
  mm::Flags flags;
  const int cols = static_cast<int>(block.grid.x), rows = static_cast<int>(block.grid.y);
  const float cw = f32(block.grid.z), ch = f32(block.grid.w);
  const float width = f32(block.size.x), height = f32(block.size.y), floor_alpha = f32(block.size.w);
  const float jitter = f32(block.look.z), weight = f32(block.look.w), sheen = f32(block.finish.x);
  const float drift = f32(block.finish.y), phase = f32(block.finish.z), gain = f32(block.finish.w);
  const float px_scale = f32(block.extra.y);
  const uint32_t w = static_cast<uint32_t>(block.size.x), h = static_cast<uint32_t>(block.size.y);
  // Nearest source texel for a position in output pixels: with 96 output pixels over 48 texels, x
  // = 10.5 reads texel 5.
  auto src_texel = [&](float x, float y) {
    const float qx = std::clamp(std::floor(x * static_cast<float>(source_size.width) / width), 0.0f,
                                static_cast<float>(source_size.width) - 1);
    const float qy = std::clamp(std::floor(y * static_cast<float>(source_size.height) / height), 0.0f,
                                static_cast<float>(source_size.height) - 1);
    return source[static_cast<size_t>(qy) * source_size.width + static_cast<size_t>(qx)];
  };
  const bool field_on = field.active();
  // Paints one stitch onto pixel p in the order under stroke, top stroke, sheen. Cells outside the
  // grid and non-subject cells leave `d` untouched, so callers need no bounds checks.
  auto lay = [&](Rgba d, V2 p, int cx, int cy) -> Rgba {
    if (cx < 0 || cy < 0 || cx >= cols || cy >= rows) return d;
    const Rgba& th = pal.threads[static_cast<size_t>(cy) * cols + cx];
    if (th[3] <= floor_alpha) return d;
    const float c = static_cast<float>(cx), r = static_cast<float>(cy);
    float j = 0.09f * cw * jitter;
    // The damping is zero at phase 0 and 1 and strongest at 0.5, where full drift removes 65% of
    // the jitter, so the motion loops without a jump.
    if (drift > 0) j *= 1.0f - drift * 0.65f * (0.5f - 0.5f * std::cos(f32(6.28318530718) * phase));
    // Each stitch owns nine draws, eight for stroke ends and one for tone. Cell 0 uses draws 1 to
    // 9 and cell 1 uses 10 to 18, so none are shared.
    const uint32_t base = 9u * (static_cast<uint32_t>(cy) * static_cast<uint32_t>(cols) + static_cast<uint32_t>(cx));
    float js[8];
    for (uint32_t i = 0; i < 8; ++i) js[i] = (wobble_draw(base + i + 1) - 0.5f) * 2.0f * j;
    const float tone = 1.0f + (wobble_draw(base + 9) - 0.5f) * 0.18f * jitter;
    const V2 centre{(c + 0.5f) * cw, (r + 0.5f) * ch};
    float scale = 1;
    V2 shift{0, 0};
    if (moves.active()) {
      // Sampled at the stitch centre rather than at the pixel, so the whole stitch scales and
      // shifts as one.
      const Rgba t = src_texel(centre[0], centre[1]);
      const mm::Features f = mm::moves_features({t[0], t[1], t[2]}, 0);
      const float nx = centre[0] / width, ny = centre[1] / height;
      scale = std::clamp(moves.size_factor(flags, f, 0.625f, nx, ny) * 1.6f, 0.05f, 2.2f);
      shift = moves.offset(flags, f, nx, ny, ch, width, height);
    }
    V3 thread{th[0], th[1], th[2]};
    float field_lift = 0, wf = 1, af = 1, turn = 0;
    if (field_on) {
      const Rgba& cell = cells[static_cast<size_t>(cy) * cols + cx];
      const float l0 = cell[0] * 0.2126f + cell[1] * 0.7152f + cell[2] * 0.0722f;
      const float nx = (c + 0.5f) / f32(block.grid.x), ny = (r + 0.5f) / f32(block.grid.y);
      const float tv = field.pump(l0);
      const float f = field.at(flags, nx, ny, field.phase(), tv);
      const float blended = field.mode_on() ? field.blend_unit(tv, f) : tv;
      field_lift = blended - l0;
      const auto gap = field.gap_factors(flags, f);
      wf = gap[1];
      af = gap[0] * field.reveal_factors(flags, nx, ny, blended)[0];
      // A field value of 0.5 means no turn; 1 with full strength gives a quarter turn.
      if (f32(field_block.f1.w) > 0.001f) turn = (f - 0.5f) * f32(field_block.f1.w) * f32(3.1415926);
      if (field.palette_on()) {
        const V3 pc = field.palette_color(field.replace() ? f : tv);
        thread = encode_display3(pc);
      }
      if (af <= 0.004f || wf <= 0.004f) return d;
    }
    V2 q = p;
    // Rotating the pixel backwards about the shifted centre has the same effect as turning all the
    // stroke ends forwards.
    if (turn != 0) {
      const V2 o{centre[0] + shift[0], centre[1] + shift[1]};
      const float vx = p[0] - o[0], vy = p[1] - o[1], cs = std::cos(-turn), sn = std::sin(-turn);
      q = {o[0] + vx * cs - vy * sn, o[1] + vx * sn + vy * cs};
    }
    const float inset = 0.14f * cw;
    const float x0 = c * cw + inset + shift[0], y0 = r * ch + inset + shift[1];
    const float x1 = (c + 1.0f) * cw - inset + shift[0], y1 = (r + 1.0f) * ch - inset + shift[1];
    // The minimum width applies before scale and field width, so those can still make a stroke
    // thinner than px_scale.
    const float wd = std::max(px_scale, cw * weight) * scale * wf;
    float lift = 0;
    if (drift > 0) {
      // The bright band begins just above the picture and ends just below it, so it is out of
      // sight when the phase wraps. For a height of 80 its centre runs from -6 to 86.
      const float hb = 0.075f * height;
      const float band = -hb + phase * (height + 2.0f * hb);
      const float bd = std::fabs(centre[1] - band) / hb;
      if (bd < 1) lift = std::cos(bd * f32(3.14159265359) / 2.0f) * 0.4f * drift;
    }
    const float under = field_on ? 1.0f + field_lift : 1.0f;
    // Coverage fades over one pixel at the stroke's edge: a width of 4 is full up to distance 1.5,
    // half at 2 and gone at 2.5.
    const float bcov =
        std::clamp(wd / 2.0f + 0.5f - seg(q, {x0 + js[0], y1 + js[1]}, {x1 + js[2], y0 + js[3]}), 0.0f, 1.0f) * af;
    d = over(d, linear_of(thread, 0.82f * tone * under, gain), bcov);
    // Only the top stroke takes the band's lift; the under stroke is darker and follows the field
    // alone.
    const float shade = 1.04f * tone * (1.0f + lift + (field_on ? field_lift : 0.0f));
    const float tcov =
        std::clamp(wd / 2.0f + 0.5f - seg(q, {x0 + js[4], y0 + js[5]}, {x1 + js[6], y1 + js[7]}), 0.0f, 1.0f) * af;
    d = over(d, linear_of(thread, shade, gain), tcov);
    if (sheen > 0) {
      const float sw = std::max(px_scale, cw * weight * 0.35f) * scale * wf;
      const float scov = std::clamp(
          sw / 2.0f + 0.5f - seg(q, {x0 + 0.06f * cw, y0 + 0.02f * cw}, {x1 - 0.1f * cw, y1 - 0.14f * cw}), 0.0f, 1.0f);
      d = over(d, linear_of(thread, 1.5f, gain), scov * sheen * 0.35f * af);
    }
    return d;
  };
  std::vector<Rgba> out(size_t{w} * h);
  // Jitter, width and shifts can carry a stroke beyond its own cell, so neighbours are tested too;
  // an extra.x of 0 gives a 3 x 3 search.
  const int reach = 1 + static_cast<int>(block.extra.x);
  const float ground_a = f32(block.ground.w);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const V2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      // Integer maths on the pixel centre avoids float error at cell borders. With 96 pixels over
      // 12 columns, x = 7 falls in column 0 and x = 8 in column 1.
      const int cx = static_cast<int>((2 * x + 1) * static_cast<uint32_t>(cols) / (2 * w));
      const int cy = static_cast<int>((2 * y + 1) * static_cast<uint32_t>(rows) / (2 * h));
      const float src_a = src_texel(p[0], p[1])[3];
      const float paper = ground_a * src_a;
      Rgba d = paper > 0 ? Rgba{f32(block.ground.x), f32(block.ground.y), f32(block.ground.z), paper} : Rgba{0, 0, 0, 0};
      if ((cy & 1) == 1 && paper > 0) {
        const float top = static_cast<float>(cy) * ch, fy = static_cast<float>(y);
        // The share of this pixel row that the line covers. A line one pixel thick starting at
        // 10.4 covers 0.6 of row 10.
        const float overlap = std::max(0.0f, std::min(fy + 1.0f, top + px_scale) - std::max(fy, top));
        d = over(d, {1, 1, 1}, 0.05f * paper * overlap);
      }
      // The fixed row-by-row order makes lower and right-hand stitches lie on top consistently
      // from pixel to pixel.
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) d = lay(d, p, cx + dx, cy + dy);
      if (d[3] < 10.0f / 255.0f && src_a < 10.0f / 255.0f) d = {0, 0, 0, 0};
      out[size_t{y} * w + x] = d;
    }
  // The motion helpers receive `flags` while painting, so support is known only after the loops.
  if (!flags.supported) return std::nullopt;
  return out;
}

}  // namespace qv::fx::stitch_poster::model
