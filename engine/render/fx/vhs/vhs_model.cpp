/*
 * Draws one VHS frame on the CPU as four passes over whole pictures, each reading what the one
 * before stored: prep shifts and tones the tape lines, signal works in luma and chroma, two blur
 * legs make the bloom, and display bends, grades and lights the result. Prep hands signal a
 * per-pixel disturbance in its alpha channel, which raises the noise there. Picture rows run from
 * the top while the passes' v runs from the bottom, so reads flip with 1 - v. Fragile marks start
 * in the signal pass or in the motion calls and meet in the output pixel.
 */
#include "render/fx/vhs/vhs_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/fx/vhs/params.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::vhs::model {

namespace {

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

// Block fields go through this before the float arithmetic, so a value with no exact float form is
// rounded once, here, and not inside a later expression.
float f(double v) { return blocks::as_written_f32(v); }

// i32() of a float as the shader converts it: clamped to the floats of the
// int range (2^31 - 128 at the top), NaN -2^31.
int to_i32(float v) {
  // This test has to come first: std::clamp hands a NaN back, and casting NaN to int is undefined.
  if (std::isnan(v)) return std::numeric_limits<int>::min();
  return static_cast<int>(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

// The frame index as the shader converts the f32 it reads: itself while it
// fits, from 2^32 on the largest float below 2^32, as u32() clamps; NaN and
// negatives 0.
uint32_t frame_u32(float v) {
  // Written as !(v > 0), not v <= 0, because a NaN fails both comparisons and has to end up here.
  if (!(v > 0)) return 0;
  return v >= 4294967296.0f ? 0xffffff00u : static_cast<uint32_t>(v);
}
using qv::test::twin::clampf, qv::test::twin::mixf, qv::test::twin::fractf, qv::test::twin::smoothstepf;
// Rounds to the nearest of 256 levels: 0.5 becomes floor(127.5 + 0.5) = 128, stored as 128 / 255 =
// 0.50196.
float byte(float v) { return std::floor(clampf(v, 0, 1) * 255.0f + 0.5f) / 255.0f; }

struct Image {
  Size size;
  std::vector<Rgba> px;
  // Callers do ask for texels outside the picture: a sample within half a texel of the left edge
  // reads column -1, so the coordinates must not be taken as in range.
  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, size, x, y); }
};

// Each channel is a + (b - a) * w with the product and sum rounded once; splitting the fma changes
// the last bits.
Rgba lerp4(const Rgba& a, const Rgba& b, float w) {
  return {std::fma(b[0] - a[0], w, a[0]), std::fma(b[1] - a[1], w, a[1]), std::fma(b[2] - a[2], w, a[2]),
          std::fma(b[3] - a[3], w, a[3])};
}

// vhsBilinear's fused lerps or a sampler's bilinear filter (plain mix).
Rgba sample(const Image& img, float u, float v, bool fused = true) {
  // Texel i has its centre at (i + 0.5) / width, hence the half subtracted. At width 48, u = 0.5
  // gives x = 23.5: columns 23 and 24, half each. Here v runs down from the top row.
  const float x = u * f(img.size.width) - 0.5f, y = v * f(img.size.height) - 0.5f;
  const float bx = std::floor(x), by = std::floor(y);
  const float wx = x - bx, wy = y - by;
  const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
  if (fused)
    return lerp4(lerp4(img.at(ix, iy), img.at(ix + 1, iy), wx), lerp4(img.at(ix, iy + 1), img.at(ix + 1, iy + 1), wx), wy);
  auto mix4 = [](const Rgba& a, const Rgba& b, float t) {
    return Rgba{mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t), mixf(a[3], b[3], t)};
  };
  return mix4(mix4(img.at(ix, iy), img.at(ix + 1, iy), wx), mix4(img.at(ix, iy + 1), img.at(ix + 1, iy + 1), wx), wy);
}

// Sites stay below 64, so each frame gets its own block of 64 seeds: site 7 in frame 2 is 135.
// Negative cells wrap to unsigned, which is well defined. Callers that need one value per line and
// frame pass the frame as y and 0 as the frame.
float hashi(int x, int y, uint32_t site, uint32_t frame) {
  return hash01u(static_cast<uint32_t>(x), static_cast<uint32_t>(y), site + frame * 64u);
}

// Hashes the four corners of the cell and blends them with smoothed weights, so the slope is zero
// at cell borders: a fraction of 0.25 weighs 0.0625 * 2.5 = 0.15625.
float vnoise(float px, float py, uint32_t site, uint32_t frame) {
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = px - ix, fy = py - iy;
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  // to_i32 tops out at 2^31 - 128, which leaves room for the x + 1 and y + 1 below without
  // overflowing int.
  const int x = to_i32(ix), y = to_i32(iy);
  const float a = hashi(x, y, site, frame), b = hashi(x + 1, y, site, frame), c = hashi(x, y + 1, site, frame),
              d = hashi(x + 1, y + 1, site, frame);
  const float top = std::fma(b - a, ux, a), bottom = std::fma(d - c, ux, c);
  return std::fma(bottom - top, uy, top);
}

// A table of cubics, four coefficients per texel and 256 texels per row. A row covers one power of
// two of the input, a column one 256th of that.
struct Curve {
  std::vector<float> k;
  Curve() {
    const auto bytes = encode_curve_bytes();
    k.resize(bytes.size() / 4);
    std::memcpy(k.data(), bytes.data(), bytes.size());
  }
  float encode(float v) const {
    if (v <= 0.0031308f) return v * 12.92f;
    // Exactly 1 has exponent field 127 and would read row 9, past the nine rows 0 to 8. Inputs
    // above 1 would too, so callers clamp first.
    if (v == 1.0f) return 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    // Splits the float's own bits. 0.75 has exponent field 126 and top mantissa bits 128, so it
    // reads row 8, column 128 with residual 0 and returns t[0]. Values just over 0.0031308 have
    // field 118, row 0.
    const int row = static_cast<int>(bits >> 23) - 118, col = static_cast<int>((bits >> 15) & 255);
    const float res = static_cast<float>(bits & 32767u) / 8388608.0f;
    const float* t = &k[(static_cast<size_t>(row) * 256 + static_cast<size_t>(col)) * 4];
    return std::fma(std::fma(std::fma(t[3], res, t[2]), res, t[1]), res, t[0]);
  }
};

// The order matters: gamma, then contrast about 0.5, then brightness. With b = 12, c = 35 and
// gamma 1, 0.8 goes to 0.3 * 1.35 + 0.5 = 0.905, then 1.025, clamped to 1. Negatives are cut first
// because pow of a negative base gives NaN, and the floor under g avoids dividing by zero.
float source_tone(float v, float b, float c, float g) {
  v = std::max(v, 0.0f);
  if (g != 1.0f) v = std::pow(v, 1.0f / std::max(g, 0.0001f));
  v = (v - 0.5f) * (1.0f + c / 100.0f) + 0.5f;
  v = v + b / 100.0f;
  return clampf(v, 0, 1);
}

// Undoes, to about three decimals, the luma and chroma weights used in the signal pass and in
// grade. Zero i and q give grey; strong chroma can leave the 0 to 1 range, so callers clamp
// afterwards.
V3 from_yiq(float y, float i, float q) {
  return {y + 0.956f * i + 0.621f * q, y - 0.272f * i - 0.647f * q, y - 1.106f * i + 1.703f * q};
}

}  // namespace

// Source and prev must each hold resolution.x * resolution.y pixels, since the pass pictures are
// sized from source but indexed by resolution; hud must hold four bytes for each texel of the HUD
// canvas. The passes must run in this order. One pixel with an unsupported move makes the whole
// frame answer nothing.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const std::vector<Rgba>& prev,
                                       const Canvas& hud, const blocks::VhsParams& b,
                                       const blocks::MovesParams& moves_block) {
  namespace mm = motion::model;
  const mm::Moves moves(moves_block);
  // One object serves the whole frame: fragile is cleared for each display pixel, supported is
  // not, so a refusal sticks.
  mm::Flags flags;
  const Size size{static_cast<uint32_t>(b.resolution.x), static_cast<uint32_t>(b.resolution.y)};
  const float W = f(b.resolution.x), H = f(b.resolution.y), L = f(b.lines);
  const uint32_t frameI = frame_u32(f(b.frameIndex));
  const Image src{size, source}, old{size, prev};
  Image osd{{hud_width, hud_height}, std::vector<Rgba>(static_cast<size_t>(hud_width) * hud_height)};
  for (size_t i = 0; i < osd.px.size(); ++i)
    osd.px[i] = {hud[i * 4] / 255.0f, hud[i * 4 + 1] / 255.0f, hud[i * 4 + 2] / 255.0f, hud[i * 4 + 3] / 255.0f};
  // Built on the first call and shared by later ones; it is const, so calls cannot disturb each
  // other.
  static const Curve curve;
  std::vector<bool> fragile(source.size(), false);
  // The clamp keeps the value inside the curve table, and the tone settings act on the encoded
  // value, not on the linear one.
  auto tape = [&](const Rgba& c) {
    V3 out;
    for (int i = 0; i < 3; ++i) out[i] = source_tone(curve.encode(clampf(c[i], 0, 1)), f(b.brightness), f(b.contrast), f(b.gamma));
    return out;
  };
  // Pixel centre to picture position with v up from the bottom: row 0 of 32 gives 1 - 0.5 / 32 =
  // 0.984.
  auto lab = [&](float fx, float fy, float w, float h) { return V2{divide(fx, w), 1.0f - divide(fy, h)}; };

  // Prep.
  Image prep{size, std::vector<Rgba>(source.size())};
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const V2 uv = lab(f(x) + 0.5f, f(y) + 0.5f, W, H);
      float line = std::floor(uv[1] * L);
      if (b.pause > 0.5) line = std::floor(line * 0.5f) * 2.0f;
      const float lineT = fractf(divide(line + 0.5f, L) + f(b.roll));
      line = std::floor(lineT * L);
      const int li = static_cast<int>(line), fi = static_cast<int>(frameI);
      // The hashes here depend on line and frame alone, so a whole line shifts together; a hash
      // that took x would tear it apart.
      const float j = (hashi(li, fi, 1, 0) - 0.5f) * f(b.jitter) * 0.006f * (1.0f + f(b.pause) * 1.4f);
      const float w = std::sin(lineT * 6.2831853f * 1.7f + f(b.loopWow)) * f(b.wow) * 0.004f +
                      std::sin(lineT * 6.2831853f * 0.6f - f(b.loopWobble)) * f(b.wow) * 0.003f;
      const float bd = (lineT - f(b.loopBand)) * 22.0f;
      const float band = std::exp(-(bd * bd));
      const float tj = band * f(b.track) * ((hashi(li, fi, 2, 0) - 0.5f) * 0.12f + 0.05f * std::sin(line * 0.8f + f(b.loopTrack)));
      const float head = f(b.head);
      // The guard keeps a zero head away from smoothstep, whose two edges would then coincide. The
      // noise is full below 0.7 of head and gone above 1.2 of it.
      const float hs = head > 0.001f ? 1.0f - smoothstepf(head * 0.7f, head * 1.2f, lineT) : 0.0f;
      const float hsOff = hs * (0.01f + 0.06f * hashi(li, fi, 3, 0));
      const float fb = smoothstepf(0.92f, 1.0f, lineT);
      const float flagOff = f(b.flag) * std::pow(fb, 2.2f) * (0.014f + 0.006f * std::sin(f(b.loopWobble)));
      // Collects how upset the line is, apart from how far it moves; the signal pass reads it back
      // to add noise and snow.
      float disturb = clampf(band * f(b.track) * 2.5f + hs * 0.55f, 0, 1);
      float dx = j + w + tj + hsOff + flagOff;
      // 1 within `in` of the centre c, fading to 0 at distance `out`.
      auto mask = [&](float c, float in, float out) { return 1.0f - smoothstepf(in, out, std::fabs(lineT - c)); };
      if (b.bars.z > 0.001) {
        const float bm = std::max(mask(f(b.bars.x), 0.028f, 0.05f), mask(f(b.bars.y), 0.028f, 0.05f)) * f(b.bars.z);
        dx += bm * ((hashi(li, fi, 4, 0) - 0.5f) * 0.1f + 0.02f);
        disturb = clampf(disturb + bm, 0, 1);
      }
      if (b.xband.z > 0.001) {
        const float xm = mask(f(b.xband.x), f(b.xband.y) * 0.6f, f(b.xband.y)) * f(b.xband.z);
        dx += xm * ((hashi(li, fi, 5, 0) - 0.5f) * 0.11f + 0.01f);
        disturb = clampf(disturb + xm, 0, 1);
      }
      if (b.wrinkle.y > 0.001) {
        const float wm = mask(f(b.wrinkle.x), 0.006f, 0.015f) * f(b.wrinkle.y);
        dx += wm * (hashi(li, fi, 6, 0) - 0.3f) * 0.13f;
        disturb = clampf(disturb + wm * 0.9f, 0, 1);
      }
      const float u2 = uv[0] + dx;
      // Sampled at the line's centre, so output rows playing the same line get the same colour in
      // a picture taller than L.
      V3 col = tape(sample(src, u2, 1.0f - lineT));
      const float odd = line - std::floor(line * 0.5f) * 2.0f;
      // Only odd lines take the earlier frame. In pause without roll the lines are all even, so
      // nothing is woven.
      if (b.comb > 0.001 && odd > 0.5f) {
        const V3 pv = tape(sample(old, u2, 1.0f - lineT));
        for (int i = 0; i < 3; ++i) col[i] = col[i] + (pv[i] - col[i]) * f(b.comb);
      }
      if (b.tapeOsd > 0.5) {
        // Halving the row reads the upper half of the HUD canvas; player_hud_texel reads the
        // lower. Using u2 makes this text shake with the tape.
        const Rgba o = sample(osd, u2, (1.0f - lineT) * 0.5f);
        for (int i = 0; i < 3; ++i) col[i] = mixf(col[i], o[i], o[3]);
      }
      if (b.roll > 0.001) {
        // Darkens by up to 85% within 0.05 of the place where the rolled picture wraps.
        const float seam = std::min(lineT, 1.0f - lineT);
        for (float& c : col) c *= 1.0f - (1.0f - smoothstepf(0.0f, 0.05f, seam)) * 0.85f;
      }
      prep.px[y * size.width + x] = {byte(col[0]), byte(col[1]), byte(col[2]), byte(disturb)};
    }
  }

  // Signal.
  Image signal{size, std::vector<Rgba>(source.size())};
  // Blends along x only and takes the nearest row, so neighbouring lines never mix. The clamp
  // matters at v = 0, which would land on row H.
  auto tap = [&](float u, float v) {
    const float px = u * W - 0.5f;
    const int row = std::clamp(static_cast<int>(std::floor((1.0f - v) * H)), 0, static_cast<int>(size.height) - 1);
    const float x0 = std::floor(px);
    const Rgba a = prep.at(static_cast<int>(x0), row), c = prep.at(static_cast<int>(x0) + 1, row);
    const float t = px - x0;
    return Rgba{mixf(a[0], c[0], t), mixf(a[1], c[1], t), mixf(a[2], c[2], t), mixf(a[3], c[3], t)};
  };
  auto luma = [&](float u, float v) {
    const Rgba c = tap(u, v);
    return c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
  };
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // Distances below are counted in reference pixels of vpx output pixels, and tx turns them
      // into u, so effects keep their share of the picture when it grows.
      const float vpx = f(b.refPixel), inv = 1.0f / vpx, tx = 1.0f / W;
      const V2 uv = lab(f(x) + 0.5f, f(y) + 0.5f, W, H);
      const float refX = f(x) * inv, refY = (H - 1.0f - f(y)) * inv;
      Rgba& out = signal.px[y * size.width + x];
      // The flat screens write their pixel and skip the tape signal. The higher mode must be
      // tested first, since 2 also passes the 0.5 test.
      if (b.flatMode > 1.5) {
        const int px = static_cast<int>(std::floor(refX * 0.5f)), py = static_cast<int>(std::floor(refY * 0.5f));
        float sY = mixf(hashi(px, py, 19, frameI), hashi(px, py, 20, frameI), 0.4f) * 0.88f + 0.06f;
        const float bd = (fractf(uv[1] * 0.9f + f(b.loopSnow)) - 0.5f) * 3.0f;
        sY -= std::exp(-(bd * bd)) * 0.22f;
        out = {byte(sY), byte(sY), byte(sY), 1};
        continue;
      }
      if (b.flatMode > 0.5) {
        const float d = (hashi(static_cast<int>(std::floor(refX)), static_cast<int>(std::floor(refY)), 18, frameI) - 0.5f) * 0.04f;
        out = {byte(0.02f + d), byte(0.09f + d), byte(0.78f + d), 1};
        continue;
      }
      const float u = uv[0], v = uv[1];
      const float line = std::floor(v * L);
      const int li = static_cast<int>(line);
      const float disturb = tap(u, v)[3];
      const float rl = (0.4f + f(b.soft) * 2.6f) * vpx * tx;
      const float y0 = luma(u, v);
      // The five weights add up to 1, and so do those of yWide, so flat areas keep their luma and
      // sharpening acts only near edges. detailL looks to the left only, which puts its ringing on
      // the right of an edge.
      const float yBlur = y0 * 0.383f + luma(u - 2 * rl, v) * 0.121f + luma(u - rl, v) * 0.1875f +
                          luma(u + rl, v) * 0.1875f + luma(u + 2 * rl, v) * 0.121f;
      float Y = yBlur;
      const float yWide = (luma(u - 4 * rl, v) + luma(u + 4 * rl, v) + 2.0f * yBlur) * 0.25f;
      const float detail = yBlur - yWide;
      const float o = 3.0f * vpx * tx;
      const float detailL = luma(u - o, v) - luma(u - o - 2.0f * rl, v);
      Y += f(b.sharp) * (1.1f * detail + 0.45f * detailL);
      const float delay = f(b.smear) * 7.0f * vpx * tx, bleedLen = (2.0f + f(b.bleed) * 22.0f) * vpx * tx;
      float si = 0, sq = 0, ws = 0;
      // Chroma is gathered from the left with falling weights, so colour trails to the right of
      // its edge. Dividing by ws keeps its strength; ws is never 0 because the first weight is 1.
      for (int i = 0; i < 8; ++i) {
        const float wgt = std::exp(-f(i) * 0.45f);
        const Rgba c = tap(u - (delay + f(i) * bleedLen * 0.125f), v);
        si += (c[0] * 0.596f + c[1] * -0.274f + c[2] * -0.322f) * wgt;
        sq += (c[0] * 0.211f + c[1] * -0.523f + c[2] * 0.312f) * wgt;
        ws += wgt;
      }
      float I = si / ws, Q = sq / ws;
      const float hf = y0 - luma(u - 1.4f * vpx * tx, v);
      const float phase = u * 440.0f * 2.1f - line * 1.9f + f(b.loopCrawl);
      I += f(b.rainbow) * hf * std::cos(phase) * 0.4f;
      Q += f(b.rainbow) * hf * std::sin(phase) * 0.4f;
      // Dark areas get more colour noise: a factor of 0.4 at Y = 0 against 0.1 at Y = 1.
      const float cn = f(b.cnoise) * (0.1f + 0.3f * (1.0f - Y)) * (1.0f + disturb * 2.0f);
      const float bandY = v * L / 26.0f + f(frameI) * 3.1f, fineY = v * L * 0.9f;
      I += (vnoise(u * 0.7f, bandY, 7, frameI) - 0.5f) * cn * 1.1f;
      // The offsets of 41 and 13 and the separate site keep Q's noise from following I's.
      Q += (vnoise(u * 0.7f + 41.0f, bandY + 13.0f, 8, frameI) - 0.5f) * cn * 1.1f;
      I += (vnoise(u * 440.0f / 14.0f, fineY + f(frameI) * 31.7f, 9, frameI) - 0.5f) * cn * 0.9f;
      Q += (vnoise(u * 440.0f / 12.0f + 77.0f, fineY + f(frameI) * 17.3f, 10, frameI) - 0.5f) * cn * 0.9f;
      const float nAmp = f(b.noise) + disturb * 1.2f;
      const float ln = vnoise(u * 440.0f / 9.0f + f(frameI) * 13.7f, line, 11, frameI);
      Y += (ln - 0.5f) * nAmp * 0.3f * (0.45f + 0.55f * (1.0f - Y));
      if (nAmp > 0.001f) {
        const float cell = u * 440.0f / 5.0f;
        const float sp = hashi(static_cast<int>(std::floor(cell)), li, 12, frameI);
        // At nAmp = 1 the threshold is 0.988, so about one cell in eighty sparkles if the hash is
        // even.
        const float edge = 1.0f - nAmp * 0.012f;
        // A tiny rounding difference here turns a sparkle on or off, or picks the neighbouring
        // cell, a jump of up to 0.45 in Y. No tolerance covers that, so the pixel is marked.
        if (std::fabs(sp - edge) < 1e-6f || fractf(cell) < 1e-3f || fractf(cell) > 0.999f) fragile[y * size.width + x] = true;
        Y += (sp >= edge ? 1.0f : 0.0f) * 0.45f * (1.0f - smoothstepf(0.5f, 1.0f, fractf(cell)));
      }
      const float sn = hashi(static_cast<int>(std::floor(refX)), static_cast<int>(std::floor(refY)), 13, frameI);
      Y += (sn - 0.5f) * (f(b.snow) + disturb * 0.5f) * 0.8f;
      // Two independent chances of a dropout per line. Squaring s favours short streaks, from
      // 0.015 to 0.235 of the width; d runs from 0 to 1 along the streak, which whitens luma and
      // fades colour.
      for (int k = 0; k < 2; ++k) {
        if (hashi(li + 57 * k, static_cast<int>(frameI), 14, 0) < f(b.drop) * 0.12f) {
          const float x0 = hashi(li + 13 * k, static_cast<int>(frameI), 15, 0);
          const float s = hashi(li + 7 * k, static_cast<int>(frameI), 16, 0);
          const float len = s * s * 0.22f + 0.015f;
          const float d = (u - x0) / len;
          if (d > 0.0f && d < 1.0f) {
            const float m = smoothstepf(0.0f, 0.12f, d) * (1.0f - smoothstepf(0.55f, 1.0f, d));
            Y = mixf(Y, 1.05f, m * 0.92f);
            I *= 1.0f - m;
            Q *= 1.0f - m;
          }
        }
      }
      if (b.ghost > 0.001) {
        const float yg = luma(u - f(b.ghost) * 30.0f * vpx * tx, v);
        // The max lets the echo only brighten. At ghost 1, Y = 0.2 with an echo of 0.8 gives 0.2 +
        // 0.4 * (0.72 - 0.2) = 0.408.
        Y = mixf(Y, std::max(Y, yg * 0.9f), f(b.ghost) * 0.4f);
      }
      V3 col = from_yiq(Y, I, Q);
      // The headroom up to 1.2 matters only under the blanking fade below; byte cuts the rest to
      // 1.
      for (float& c : col) c = clampf(c, 0, 1.2f);
      if (b.blank > 0.01) {
        const float bl = f(b.blank);
        const float k = smoothstepf(0.011f * bl, 0.015f * bl, u) * smoothstepf(0.005f * bl, 0.008f * bl, 1.0f - u) *
                        smoothstepf(0.003f * bl, 0.006f * bl, 1.0f - v);
        for (float& c : col) c *= k;
      }
      out = {byte(col[0]), byte(col[1]), byte(col[2]), 1};
    }
  }

  // Bloom legs.
  const Size q{static_cast<uint32_t>(b.quarter.x), static_cast<uint32_t>(b.quarter.y)};
  // Blurs along one direction into a quarter picture, with the steps given in u and v. The result
  // is rounded to bytes, so the second leg reads the first one's rounding.
  auto leg = [&](const Image& from, float dx, float dy) {
    Image out{q, std::vector<Rgba>(static_cast<size_t>(q.width) * q.height)};
    for (uint32_t y = 0; y < q.height; ++y)
      for (uint32_t x = 0; x < q.width; ++x) {
        const V2 uv = lab(f(x) + 0.5f, f(y) + 0.5f, f(q.width), f(q.height));
        auto T = [&](float k) { return sample(from, uv[0] + k * dx, 1.0f - (uv[1] + k * dy)); };
        const Rgba c0 = T(0), a = T(1.385f), bb = T(-1.385f), c = T(3.23f), d = T(-3.23f);
        Rgba o{};
        for (int i = 0; i < 3; ++i)
          o[i] = byte(c0[i] * 0.227f + a[i] * 0.316f + bb[i] * 0.316f + c[i] * 0.070f + d[i] * 0.070f);
        o[3] = 1;
        out.px[y * q.width + x] = o;
      }
    return out;
  };
  // The sum and product are taken in the block's own precision and rounded to float once.
  const float k = f((b.bloom + 0.6) * b.refPixel);
  const Image bloom = leg(leg(signal, k / f(q.width), 0), 0, k / f(q.height));

  // Display.
  std::vector<Pixel> pixels(source.size());
  // Also run on plain black to learn how far fading lifts it: at fade 1 black becomes 0.03, 0.08,
  // 0.072 before the last curve. Hue and saturation act on chroma alone. Negatives left by
  // from_yiq are cut before pow, which would turn them into NaN.
  auto grade = [&](V3 c) {
    const float warm = f(b.warm);
    c = {c[0] * (1.0f + warm * 0.12f), c[1] * (1.0f + warm * 0.03f), c[2] * (1.0f - warm * 0.12f)};
    const float Y = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    const float I = c[0] * 0.596f + c[1] * -0.274f + c[2] * -0.322f;
    const float Q = c[0] * 0.211f + c[1] * -0.523f + c[2] * 0.312f;
    const float ch = std::cos(f(b.hue)), sh = std::sin(f(b.hue));
    c = from_yiq(Y, (ch * I - sh * Q) * f(b.sat), (sh * I + ch * Q) * f(b.sat));
    const float fa = f(b.fade);
    for (float& v : c) {
      v *= 1.0f - 0.28f * fa;
      v = std::pow(std::max(v, 0.0f), 1.0f + 0.22f * fa);
    }
    c[0] += 0.03f * fa;
    c[1] += 0.08f * fa;
    c[2] += 0.072f * fa;
    for (float& v : c) v = mixf(v, smoothstepf(0, 1, v), 0.2f * fa);
    const float lum = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    const V3 grey{lum * 1.02f, lum, lum * 0.96f};
    for (int i = 0; i < 3; ++i) c[i] = mixf(c[i], grey[i], f(b.bw));
    return c;
  };
  auto y709 = [](const V3& c) { return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f; };
  auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const float curveK = f(b.curve);
      const V2 l = lab(f(x) + 0.5f, f(y) + 0.5f, W, H);
      const float qx = l[0] * 2.0f - 1.0f, qy = l[1] * 2.0f - 1.0f;
      const float r2 = qx * qx + qy * qy;
      // Bends the position outwards from the centre. In a corner r2 is 2, so at curve 1 the bend
      // is 1 + 0.22 + 0.12 = 1.34 and u reaches 1.17, outside the picture; the edge fades further
      // down turn that black.
      const float bend = 1.0f + curveK * 0.11f * r2 + curveK * 0.03f * r2 * r2;
      const float qdx = qx * bend, qdy = qy * bend;
      const float u = qdx * 0.5f + 0.5f, v = qdy * 0.5f + 0.5f;
      auto sig = [&](float au, float av) { return sample(signal, au, 1.0f - av, false); };
      auto blm = [&](float au, float av) { return sample(bloom, au, 1.0f - av, false); };
      auto lin = [&](float au, float av) {
        const Rgba c = sample(src, au, 1.0f - av, false);
        return mm::F3{c[0], c[1], c[2]};
      };
      float tu = u, tv = v;
      mm::Features features;
      const float nx = (f(x) + 0.5f) / std::max(W, 1.0f), ny = (f(y) + 0.5f) / std::max(H, 1.0f);
      flags.fragile = false;
      if (moves.active()) {
        float edge = 0;
        // The edge strength costs four more source reads, so it is worked out only when the block
        // asks for it.
        if (moves_block.head.z > 0.5) {
          const float px = 1.0f / std::max(W, 1.0f), py = 1.0f / std::max(H, 1.0f);
          const float gx = mm::moves_luma(lin(u - px, v)) - mm::moves_luma(lin(u + px, v));
          const float gy = mm::moves_luma(lin(u, v + py)) - mm::moves_luma(lin(u, v - py));
          edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
        }
        features = mm::moves_features(lin(u, v), edge);
        const auto shift = moves.offset(flags, features, nx, ny, std::max(4.0f, W / 150.0f), W, H);
        // The shift is in pixels. Reading further left and further up moves the picture right and
        // down, hence the opposite signs with v running up.
        tu = u - shift[0] / std::max(W, 1.0f);
        tv = v + shift[1] / std::max(H, 1.0f);
      }
      const float dx = f(b.conv) * (1.2f + r2) * 1.7f / 440.0f;
      // Red is read to the right, blue to the left and green in place; the gap widens with r2 but
      // is not zero at the centre.
      V3 col{sig(tu + dx, tv)[0], sig(tu, tv)[1], sig(tu - dx, tv)[2]};
      const Rgba bl = blm(tu, tv);
      for (int i = 0; i < 3; ++i) col[i] += bl[i] * f(b.bloom) * 0.55f;
      if (b.streak > 0.001) {
        V3 st{};
        for (int kk = 1; kk <= 4; ++kk) {
          const Rgba up = blm(tu, tv + 0.014f * kk), dn = blm(tu, tv - 0.014f * kk);
          for (int i = 0; i < 3; ++i)
            st[i] += (std::max(up[i] - 0.5f, 0.0f) + std::max(dn[i] - 0.5f, 0.0f)) * std::exp(-0.5f * kk);
        }
        for (int i = 0; i < 3; ++i) col[i] += st[i] * f(b.streak) * 0.9f;
      }
      col = grade(col);
      V3 floor_col = grade({0, 0, 0});
      if (moves.active()) {
        // If size_factor returns its base unchanged, tx is 0.625 * 1.6 = 1 and ty is 0, which
        // leaves the colour alone.
        const float tx = moves.size_factor(flags, features, 0.625f, nx, ny) * 1.6f;
        const float ty = moves.size_factor(flags, features, 0.0f, nx, ny) * 0.18f;
        for (float& c : col) c = c * tx + ty;
      }
      // Checked after the last motion call for this pixel, as each of them receives flags.
      if (!flags.supported) return std::nullopt;
      // Laid over the graded and moved picture, so neither touches the text, but before tail, so
      // scanlines and vignette still darken it.
      if (b.playerOsd > 0.5) {
        const auto [hx, hy] = player_hud_texel(f(x), f(y), W, H, curveK);
        const Rgba h = osd.at(hx, hy);
        for (int i = 0; i < 3; ++i) col[i] = mixf(col[i], h[i], h[3]);
      }
      const float cpp = L / std::max(H, 1.0f);
      // Scanlines fade out when output rows are too few to show them: 483 lines on 967 rows give
      // 0.5 and full strength, on 360 rows 1.34 and none.
      const float scanFit = 1.0f - smoothstepf(0.72f, 1.3f, cpp);
      float tail = 1.0f - f(b.scan) * 0.4f * scanFit * (0.5f + 0.5f * std::cos(v * L * 6.2831853f));
      const float hd = (fractf(v + f(b.loopHum)) - 0.5f) * 3.6f;
      tail *= 1.0f - f(b.hum) * 0.28f * std::exp(-(hd * hd));
      tail *= 1.0f + (hashi(to_i32(f(b.frameIndex)), 0, 17, 0) - 0.5f) * f(b.flick) * 0.12f;
      tail *= 1.0f - f(b.vig) * 0.55f * smoothstepf(0.3f, 1.5f, std::sqrt(qdx * qdx + qdy * qdy));
      tail *= smoothstepf(0.0f, 0.004f, u) * (1.0f - smoothstepf(0.996f, 1.0f, u)) * smoothstepf(0.0f, 0.004f, v) *
              (1.0f - smoothstepf(0.996f, 1.0f, v));
      // Rounds the corners. At curve 0 pw is at most about 2, under the 2.6 where darkening
      // starts; at curve 1 a corner gives about 20 against an end of 1.3, so it is black.
      const float pw = std::pow(std::fabs(qdx), 8.0f) + std::pow(std::fabs(qdy), 8.0f);
      tail *= 1.0f - smoothstepf(mixf(2.6f, 1.02f, curveK), mixf(3.0f, 1.3f, curveK), pw);
      V3 display;
      for (int i = 0; i < 3; ++i) {
        display[i] = clampf(col[i] * tail, 0, 1);
        floor_col[i] = clampf(floor_col[i] * tail, 0, 1);
      }
      // Gain follows the light above the lifted black, so a faded black does not glow. With a
      // floor of 0.1, a level of 0.55 gives tone 0.5, and an emissiveGain of 3 then gives gain 2.
      // The caps keep the divisor above zero.
      const float floor_level = clampf(y709(floor_col), 0, 0.999f);
      const float tone = clampf((y709(display) - floor_level) / std::max(1.0f - floor_level, 0.001f), 0, 1);
      const float gain = mixf(1.0f, std::max(f(b.emissiveGain), 0.0f), tone);
      Pixel& p = pixels[y * size.width + x];
      for (int i = 0; i < 3; ++i) p.rgba[i] = decode(display[i]) * gain;
      // Alpha uses the bent position without the motion shift, so moves slide the picture inside a
      // fixed outline.
      p.rgba[3] = clampf(sample(src, u, 1.0f - v, false)[3], 0, 1);
      p.fragile = fragile[y * size.width + x] || flags.fragile;
    }
  }
  return pixels;
}

// Multiplies by the reciprocal, then corrects the quotient by its remainder, v - q * d, taken with
// a single rounding. A zero d gives NaN, not infinity.
float divide(float v, float d) {
  const float r = 1.0f / d;
  const float q = v * r;
  return std::fma(std::fma(-q, d, v), r, q);
}

std::array<int, 2> player_hud_texel(float x, float y, float width, float height, float curve) {
  const float nx = divide(x + 0.5f, width), ny = 1.0f - divide(y + 0.5f, height);
  const float px = nx * 2.0f - 1.0f, py = ny * 2.0f - 1.0f;
  const float rho = px * px + py * py;
  const float bd = 1.0f + curve * 0.11f * rho + curve * 0.03f * (rho * rho);
  // The row lands in the lower half of the canvas: the picture's centre gives 0.75, its top edge
  // 0.5 and its bottom edge 1 at curve 0. Bent corners go past the canvas, so callers must expect
  // indices out of range.
  const float hu = px * bd * 0.5f + 0.5f, hv = (1.0f - (py * bd * 0.5f + 0.5f)) * 0.5f + 0.5f;
  return {static_cast<int>(std::floor(hu * f(hud_width))), static_cast<int>(std::floor(hv * f(hud_height)))};
}

}  // namespace qv::fx::vhs::model
