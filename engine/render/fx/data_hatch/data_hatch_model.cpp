/*
 * Computes on the CPU what the data hatching shaders should draw for a still frame. codes() walks
 * the cells in order and assigns the seeded marks; frame() calls it once, then colours the pixels
 * from their cell's tone, its code and the glyph atlas. Both take the cell colour from
 * cell_bytes(), so they agree on the tone band. Colours are mixed as display-encoded values and
 * turned back to linear at the very end.
 */
#include "render/fx/data_hatch/data_hatch_model.h"

#include <algorithm>
#include <cmath>

#include "render/node/twin_math.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::data_hatch::model {

namespace {

std::array<float, 4> narrow(const blocks::V4& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w)};
}

using qv::test::twin::decode_display, qv::test::twin::encode_display;

float luma_of(const Rgba& b) { return 0.299f * b[0] + 0.587f * b[1] + 0.114f * b[2]; }

Rgba texel(const Picture& p, int x, int y) { return qv::test::twin::texel_at(p.px, p.size, x, y); }

// One texel stands for the whole cell, the one at its centre: with a cell size of 4, cell 2 reads
// column 8 + 2 = 10.
Rgba cell_bytes(const Hatch& h, const Picture& p, int cx, int cy) {
  const float c = h.geom[0];
  return bytes_of(texel(p, static_cast<int>(std::floor(cx * c + c * 0.5f)), static_cast<int>(std::floor(cy * c + c * 0.5f))));
}

uint32_t lcg_seed(uint32_t n) { return qv::test::twin::lcg_at(445566u, n); }

// Samples a glyph's alpha bilinearly, with px and py in tile pixels. The clamps keep all four taps
// inside the tile, so a neighbouring glyph cannot bleed in. With 3 columns, index 5 lies in column
// 2 of row 1.
float glyph_alpha(const Hatch& h, const Atlas& a, float index, float px, float py) {
  const float tile = h.glyph[1];
  const uint32_t i = static_cast<uint32_t>(std::clamp(index, 0.0f, std::max(h.atlas[0] - 1.0f, 0.0f)));
  const uint32_t cols = static_cast<uint32_t>(std::max(h.glyph[2], 1.0f));
  const float ox = static_cast<float>(i % cols) * tile, oy = static_cast<float>(i / cols) * tile;
  const float qx = std::clamp(px - 0.5f, 0.0f, tile - 1), qy = std::clamp(py - 0.5f, 0.0f, tile - 1);
  const float fx = std::floor(qx), fy = std::floor(qy);
  const float x1 = std::min(fx + 1, tile - 1), y1 = std::min(fy + 1, tile - 1);
  auto at = [&](float x, float y) {
    return a.rgba[(static_cast<size_t>(oy + y) * a.width + static_cast<size_t>(ox + x)) * 4 + 3] / 255.0f;
  };
  const float wx = qx - fx, wy = qy - fy;
  const float top = at(fx, fy) * (1 - wx) + at(x1, fy) * wx;
  const float bottom = at(fx, y1) * (1 - wx) + at(x1, y1) * wx;
  return top * (1 - wy) + bottom * wy;
}

// Blends a grey ink over a colour that is not premultiplied, hence the division by the new alpha.
// Over an empty base an ink at alpha 0.4 keeps its own value, and the small floor avoids a
// division by zero when both are empty.
Rgba over(const Rgba& base, float ink, float a0) {
  const float a = std::clamp(a0, 0.0f, 1.0f);
  const float alpha = a + base[3] * (1 - a);
  Rgba out{};
  for (int c = 0; c < 3; ++c) out[c] = (ink * a + base[c] * base[3] * (1 - a)) / std::max(alpha, 0.0001f);
  out[3] = alpha;
  return out;
}

}  // namespace

// The order must follow the members of Hatch: they share one type, so a swapped pair would still
// compile.
Hatch floats_of(const blocks::HatchParams& p) {
  return {narrow(p.geom),  narrow(p.mode),  narrow(p.colors0), narrow(p.colors1), narrow(p.colors2), narrow(p.bg),
          narrow(p.glyph), narrow(p.atlas), narrow(p.anim),    narrow(p.cells),   narrow(p.loops)};
}

Rgba bytes_of(const Rgba& c) {
  Rgba b{};
  for (int i = 0; i < 3; ++i) b[i] = std::round(encode_display(std::clamp(c[i], 0.0f, 1.0f)) * 255.0f) / 255.0f;
  b[3] = std::round(std::clamp(c[3], 0.0f, 1.0f) * 255.0f) / 255.0f;
  return b;
}

std::vector<int> codes(const Hatch& h, const Picture& src) {
  const int cols = static_cast<int>(h.cells[0]), rows = static_cast<int>(h.cells[1]);
  const bool mono = h.mode[0] < 0.5f, transparent = h.mode[1] > 0.5f;
  std::vector<int> out(static_cast<size_t>(cols) * rows, 0);
  uint32_t draws = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const Rgba b = cell_bytes(h, src, x, y);
      int& code = out[static_cast<size_t>(y) * cols + x];
      // A skipped cell leaves before the counter moves, so it does not shift the marks of later
      // cells.
      if (transparent && b[3] <= 0.01f) {
        code = -1;
        continue;
      }
      const float l = luma_of(b);
      if (l < 0.12f) {
        code = 1;
      } else if (l < 0.18f) {
        // The counter steps before it is used, so the first drawing cell takes position 1 of the
        // sequence.
        const uint32_t s = lcg_seed(++draws);
        // The high word of the 64-bit product maps the draw to 0, 1 or 2 without a modulo:
        // 2147483648 x 3, shifted down by 32 bits, is 1, which gives code 3.
        code = 2 + static_cast<int>((uint64_t{3} * s) >> 32);
      } else if (mono && l < 0.40f) {
        const uint32_t s = lcg_seed(++draws);
        code = s > 2147483648u ? 5 : 6;
      }
    }
  }
  return out;
}

std::vector<Pixel> frame(const Hatch& h, const Picture& src, const Atlas& atlas) {
  const std::vector<int> code = codes(h, src);
  const uint32_t w = src.size.width, hh = src.size.height;
  const float cell = h.geom[0];
  const int cols = static_cast<int>(h.cells[0]), rows = static_cast<int>(h.cells[1]);
  std::vector<Pixel> out(static_cast<size_t>(w) * hh);
  for (uint32_t y = 0; y < hh; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      Pixel& px = out[static_cast<size_t>(y) * w + x];
      const float p0x = x + 0.5f, p0y = y + 0.5f;
      float matte = bytes_of(texel(src, x, y))[3];
      if (matte < 10.0f / 255.0f) matte = 0;
      // Pixels in a partial cell past the last whole one fall back to the last column or row.
      const int cx = std::clamp(static_cast<int>(std::floor(p0x / cell)), 0, cols - 1);
      const int cy = std::clamp(static_cast<int>(std::floor(p0y / cell)), 0, rows - 1);
      const Rgba t = cell_bytes(h, src, cx, cy);
      // Such a pixel keeps its initial value in either plate mode, whereas codes() still lets the
      // cell take a draw unless the plate is transparent.
      if (t[3] <= 0.01f) continue;
      const float tone = luma_of(t);
      const int c = code[static_cast<size_t>(cy) * cols + cx];
      const float cell_alpha = h.mode[1] > 0.5f ? t[3] : 1.0f;
      Rgba color{h.bg[0], h.bg[1], h.bg[2], h.bg[3] * matte};
      const float lx = p0x - cx * cell, ly = p0y - cy * cell;
      // Cell position scaled to tile pixels: with a cell of 4 and a tile of 16, 1.5 becomes 6.
      const float tx = lx / cell * h.glyph[1], ty = ly / cell * h.glyph[1];
      // Pixels near a zone threshold or a bar edge are left to the GPU's rounding.
      for (float edge : {0.12f, 0.18f, 0.40f, 0.70f})
        if (std::fabs(tone - edge) < 2e-6f) px.fragile = true;
      float bar = 0;
      if (tone < 0.12f) {
        color = over(color, 48.0f / 255, glyph_alpha(h, atlas, h.glyph[0], tx, ty) * 0.4f * cell_alpha);
      } else if (tone < 0.18f) {
        // Code plus one is the glyph index: the middle band's codes 2 to 4 use glyphs 3 to 5, and
        // the shadow codes 5 and 6 use glyphs 6 and 7.
        color = over(color, 125.0f / 255, glyph_alpha(h, atlas, static_cast<float>(c) + 1, tx, ty) * 0.8f * cell_alpha);
      } else {
        const float height = cell * h.geom[1];
        const float top = cell * 0.5f - height * 0.5f;
        if (std::fabs(ly - top) < 1e-3f || std::fabs(ly - (top + height)) < 1e-3f) px.fragile = true;
        if (ly >= top && ly < top + height) {
          std::array<float, 4> fill = tone >= 0.70f ? h.colors0 : tone >= 0.40f ? h.colors1 : h.colors2;
          if (h.mode[0] > 1.5f) {
            // The source colour is darkened to nine tenths and cut down to a whole byte step: 201
            // gives 180.9, so 180.
            for (int k = 0; k < 3; ++k) fill[k] = std::floor(t[k] * 255.0f * 0.9f) / 255.0f;
          } else if (h.mode[0] > 0.5f) {
            for (int k = 0; k < 3; ++k) fill[k] = t[k];
          }
          color = {fill[0], fill[1], fill[2], t[3]};
          bar = 1;
        }
        if (tone < 0.40f && h.mode[0] < 0.5f)
          color = over(color, 10.0f / 255, glyph_alpha(h, atlas, static_cast<float>(c) + 1, tx, ty) * 0.5f * cell_alpha);
      }
      bool axis = false;
      if (h.mode[2] > 0.5f) {
        const float ax = w * h.mode[3];
        const float side = std::max(6.0f * h.atlas[1], 0.75f * cell);
        const float step = 16.0f * cell;
        // The nearest multiple of 16 cells is the square's centre. With a cell of 4 and a height
        // of 128, y = 70.5 gives 64, which lies within the allowed 16 to 112.
        const float yc = std::round(p0y / step) * step;
        const float reach = 4.0f * cell;
        if (yc >= reach && yc <= hh - reach && std::fabs(p0x - ax) <= side * 0.5f &&
            std::fabs(p0y - yc) <= side * 0.5f && matte > 0.01f) {
          color = {1, 1, 1, matte};
          axis = true;
        }
        if (std::fabs(std::fabs(p0x - ax) - side * 0.5f) < 1e-3f) px.fragile = true;
      }
      // The gain grows with tone and reaches bar pixels only, as bar is 0 elsewhere: gain 3 at
      // tone 0.5 gives 2. The axis squares stay at 1.
      const float lit = 1.0f + (std::max(h.cells[2], 0.0f) - 1.0f) * std::clamp(tone, 0.0f, 1.0f);
      const float gain = axis ? 1.0f : 1.0f + (lit - 1.0f) * bar;
      for (int k = 0; k < 3; ++k) px.rgba[k] = decode_display(std::clamp(color[k], 0.0f, 1.0f)) * gain;
      px.rgba[3] = color[3];
    }
  }
  return out;
}

}  // namespace qv::fx::data_hatch::model
