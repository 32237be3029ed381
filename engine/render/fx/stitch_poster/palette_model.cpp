#include "render/fx/stitch_poster/palette_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/fx/stitch_poster/palette.h"
#include "render/fx/stitch_poster/params.h"
#include "render/graph/look/shader_math.h"

namespace qv::fx::stitch_poster::model {

namespace {

using look::f32;

uint32_t tap_of(uint32_t c, uint32_t t, uint32_t extent, uint32_t count) {
  const uint32_t a = c * extent;
  return std::min(a / count + ((a % count) * 12u + (2u * t + 1u) * extent) / (12u * count), extent - 1u);
}

float to_srgb(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return c <= f32(0.0031308) ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Grid {
  uint32_t cols, rows, n, k;
  float floor_alpha;
  bool subject(const Rgba& c) const { return c[3] > floor_alpha; }
};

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
    const uint32_t i = (start + step) % g.n;
    if (g.subject(cells[i])) return i;
  }
  return -1;
}

}  // namespace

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
        for (int i = 0; i < 3; ++i) sum[i] += to_srgb(t[i]) * t[3];
        alpha += t[3];
      }
      const float d = std::max(alpha, 0.0001f);
      const float v[3] = {sum[0] / d, sum[1] / d, sum[2] / d};
      const float m[3][3] = {{0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s},
                             {0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s},
                             {0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s}};
      Rgba o{};
      for (int i = 0; i < 3; ++i) o[i] = look::round_half(std::clamp((dot3(m[i], v) - 0.5f) * con + 0.5f, 0.0f, 1.0f));
      o[3] = look::round_half(alpha / 36.0f);
      out[size_t{r} * cols + c] = o;
    }
  return out;
}

Palette kmeans(const std::vector<Rgba>& cells, const blocks::StitchParams& block) {
  Grid g{static_cast<uint32_t>(block.grid.x), static_cast<uint32_t>(block.grid.y), 0, static_cast<uint32_t>(block.size.z),
         f32(block.size.w)};
  g.n = g.cols * g.rows;
  Palette p;
  p.centroids.assign(40, Rgba{0, 0, 0, 0});
  const blocks::SeedParams seeds = seed_draws();
  for (uint32_t k = 0; k < g.k; ++k) {
    const blocks::V4& lane = seeds.lanes[k / 4];
    const float draw = f32(k % 4 == 0 ? lane.x : k % 4 == 1 ? lane.y : k % 4 == 2 ? lane.z : lane.w);
    const uint32_t start =
        static_cast<uint32_t>(std::clamp(std::floor(draw * static_cast<float>(g.n)), 0.0f, static_cast<float>(g.n - 1)));
    const int64_t pick = walk(cells, g, start);
    const Rgba& c = cells[pick >= 0 ? static_cast<size_t>(pick) : start];
    p.centroids[k] = {c[0], c[1], c[2], 1};
  }
  const uint32_t stride = vote_stride({g.cols, g.rows});
  for (uint32_t sweep = 0; sweep < sweeps; ++sweep) {
    std::vector<uint32_t> sums(160, 0);
    for (uint32_t i = 0; i < g.n; i += stride) {
      const Rgba& c = cells[i];
      if (!g.subject(c)) continue;
      const uint32_t k = nearest(p.centroids, c, g.k);
      for (int ch = 0; ch < 3; ++ch)
        sums[4 * k + ch] += static_cast<uint32_t>(std::nearbyint(std::clamp(c[ch], 0.0f, 1.0f) * 255.0f));
      sums[4 * k + 3] += 1;
    }
    for (uint32_t k = 0; k < g.k; ++k) {
      const uint32_t count = sums[4 * k + 3];
      if (count > 0) {
        const float d = static_cast<float>(count) * 255.0f;
        p.centroids[k] = {static_cast<float>(sums[4 * k]) / d, static_cast<float>(sums[4 * k + 1]) / d,
                          static_cast<float>(sums[4 * k + 2]) / d, 1};
      } else {
        const int64_t pick = walk(cells, g, (k * 2654435761u) % g.n);
        if (pick >= 0) p.centroids[k] = {cells[pick][0], cells[pick][1], cells[pick][2], 1};
      }
    }
  }
  p.threads.assign(g.n, Rgba{0, 0, 0, 0});
  for (uint32_t i = 0; i < g.n; ++i) {
    if (!g.subject(cells[i])) continue;
    const Rgba& c = p.centroids[nearest(p.centroids, cells[i], g.k)];
    p.threads[i] = {look::round_half(c[0]), look::round_half(c[1]), look::round_half(c[2]), cells[i][3]};
  }
  p.centroids.resize(g.k);
  return p;
}

}  // namespace qv::fx::stitch_poster::model
