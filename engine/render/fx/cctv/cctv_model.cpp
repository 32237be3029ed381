/*
 * Recomputes the two CCTV passes on the CPU in single precision, so that tests have pixels to
 * compare with the GPU's. The whole composed picture is built first, because the monitor pass
 * reads displaced and neighbouring texels, and then each pixel goes through post(). Rounding ties
 * noted while composing travel with the texels and mark the pixels that read them. The twin keeps
 * references to its inputs, which must outlive it.
 */
#include "render/fx/cctv/cctv_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::cctv::model {

namespace {

namespace tw = qv::test::twin;
namespace mm = qv::motion::model;
using tw::V2;
using tw::V3;
using tw::V4;

constexpr float hair = 1e-3f;

float encode(float c) {
  c = tw::clampf(c, 0, 1);
  return tw::encode_display(c);
}
float decode(float c) {
  c = tw::clampf(c, 0, 1);
  return tw::decode_display(c);
}
float linear_of(float c) {
  c = std::max(c, 0.0f);
  return tw::decode_display(c);
}
// True on both sides of an integer: 4.9995 and 5.0005 count as near, 4.998 does not.
bool near_integer(float v) { return std::fabs(v - std::round(v)) < hair; }

struct Composed {
  V3 rgb;
  std::array<bool, 3> tie{};  // per channel: within a hair of an 8-bit rounding tie
};

class Twin {
 public:
  Twin(const std::vector<Rgba>& source, const std::vector<Rgba>& hud, Size size, const Blocks& b)
      : src_(source), hud_(hud), size_(size), b_(b), moves_(b.moves) {}

  V3 encoded(int x, int y) const {
    const Rgba& c = tw::texel_at(src_, size_, x, y);
    return {encode(c[0]), encode(c[1]), encode(c[2])};
  }

  V3 crop(float ax, float ay) const {
    // Texel centres lie at half positions, hence the shift before the floor. At ax = 2.25, tx is
    // 1.75, so texel 1 weighs 0.25 and texel 2 weighs 0.75. The blend is done on display-encoded
    // values, like the rest of the compose.
    const float tx = ax - 0.5f, ty = ay - 0.5f;
    const int ix = int(std::floor(tx)), iy = int(std::floor(ty));
    const float fx = tx - std::floor(tx), fy = ty - std::floor(ty);
    const V3 top = tw::mix3(encoded(ix, iy), encoded(ix + 1, iy), fx);
    const V3 bottom = tw::mix3(encoded(ix, iy + 1), encoded(ix + 1, iy + 1), fx);
    return tw::mix3(top, bottom, fy);
  }

  Composed compose(int x, int y) const {
    const float px = x + 0.5f, py = y + 0.5f;
    const float cx = float(x), cy = float(y);
    V3 colour = encoded(x, y);
    const float w = float(b_.compose.size.x), h = float(b_.compose.size.y);
    const uint32_t count = uint32_t(b_.compose.size.z);
    // Call-outs are painted in list order, so a later one covers an earlier one where they
    // overlap.
    for (uint32_t i = 0; i < 16 && i < count; ++i) {
      const V4 box = tw::f4(b_.compose.callouts[2 * i]);
      const V4 drawn = tw::f4(b_.compose.callouts[2 * i + 1]);
      // An empty box is skipped before its width and height are used as divisors.
      if (box[2] <= 0 || box[3] <= 0) continue;
      // The overlap of the pixel with the box along each axis gives an area from 0 to 1. A box
      // starting at x = 10.5 covers half of pixel 10.
      const float ox = std::max(std::min(cx + 1, box[0] + box[2]) - std::max(cx, box[0]), 0.0f);
      const float oy = std::max(std::min(cy + 1, box[1] + box[3]) - std::max(cy, box[1]), 0.0f);
      const float cover = ox * oy;
      if (cover <= 0) continue;
      // Maps the pixel centre from the box into the drawn source area. With a box at 10 of width 8
      // and a source at 4 of width 2, px = 12.5 reads 4 + 2.5 * 2 / 8 = 4.625.
      const float ax = drawn[0] + (px - box[0]) * drawn[2] / box[2];
      const float ay = drawn[1] + (py - box[1]) * drawn[3] / box[3];
      V3 c{0, 0, 0};
      if (ax >= 0 && ax <= w && ay >= 0 && ay <= h) c = crop(ax, ay);
      colour = tw::mix3(colour, c, cover);
    }
    const Rgba& hud = tw::texel_at(hud_, size_, x, y);
    colour = tw::mix3(colour, {hud[0], hud[1], hud[2]}, tw::clampf(hud[3], 0, 1));
    Composed out;
    for (int k = 0; k < 3; ++k) {
      const float v = tw::clampf(colour[k], 0, 1) * 255.0f;
      // A tie sits at a fraction of one half, where a last-bit difference picks the other byte:
      // 127.501 is flagged, 127.51 is not.
      out.tie[k] = std::fabs(v - std::floor(v) - 0.5f) < 0.003f;
      out.rgb[k] = std::round(v) / 255.0f;
    }
    return out;
  }

  void build_frame() {
    frame_.resize(size_t(size_.width) * size_.height);
    for (uint32_t y = 0; y < size_.height; ++y)
      for (uint32_t x = 0; x < size_.width; ++x) frame_[size_t(y) * size_.width + x] = compose(int(x), int(y));
  }

  // Coordinates outside the picture repeat its border texel. build_frame() must have run, as this
  // reads the stored picture.
  const Composed& frame_at(int x, int y) const {
    x = std::clamp(x, 0, int(size_.width) - 1);
    y = std::clamp(y, 0, int(size_.height) - 1);
    return frame_[size_t(y) * size_.width + size_t(x)];
  }

  mm::Features features_at(float qx, float qy) {
    // With the default rounding mode halves go to the even integer, as WGSL's round does: 2.5
    // gives 2 and 3.5 gives 4.
    const int ix = int(std::nearbyint(qx)), iy = int(std::nearbyint(qy));
    auto luma = [&](int ax, int ay) { return tw::luminance(frame_at(ax, ay).rgb); };
    float edge = 0;
    if (b_.post.flags.x > 0.5) {
      const float gx = luma(ix - 1, iy) - luma(ix + 1, iy), gy = luma(ix, iy - 1) - luma(ix, iy + 1);
      edge = tw::clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
    }
    const V3 c = frame_at(ix, iy).rgb;
    for (bool t : frame_at(ix, iy).tie) tie_ |= t;
    return mm::moves_features({linear_of(c[0]), linear_of(c[1]), linear_of(c[2])}, edge);
  }

  std::optional<Pixel> post(int x, int y) {
    // Ties gather in this member across all the reads of one pixel, so it is cleared at the start
    // of each.
    tie_ = false;
    mm::Flags flags;
    const float px = x + 0.5f, py = y + 0.5f;
    const float w = float(b_.post.size.x), h = float(b_.post.size.y), unit = float(b_.post.size.w);
    const float cover = tw::texel_at(src_, size_, x, y)[3];
    const float ux = px / w, uy = py / h;
    const float dx = ux - 0.5f, dy = uy - 0.5f;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // The push outwards grows with the squared distance from the centre. In the very corner that
    // is 0.5, so k = 0.08 gives 0.5 + 0.5 * 1.04 = 1.02, outside the picture and therefore black.
    auto lens = [&](float k) { return V2{0.5f + dx * (1 + k * dist * dist), 0.5f + dy * (1 + k * dist * dist)}; };
    const V2 l8 = lens(0.08f);
    Pixel out;
    if (near_integer(l8[0]) || near_integer(l8[1])) out.fragile = true;
    if (l8[0] < 0 || l8[0] > 1 || l8[1] < 0 || l8[1] > 1) {
      out.rgba = {0, 0, 0, cover};
      return out;
    }
    float sx = 0, sy = 0, gain = 1, lift = 0;
    if (moves_.active()) {
      // One full period of the scanline sine below, about 4.19 pixels at unit 1. Moves act on
      // cells one period high and three wide.
      const float band = 6.283185307179586f / 1.5f * unit;
      const float qx = std::max(3 * band, 1.0f), qy = std::max(band, 1.0f);
      auto origin = [&](float ax, float ay) { return V2{std::floor(ax / qx) * qx, std::floor(ay / qy) * qy}; };
      const float scx = l8[0] * w, scy = l8[1] * h;
      const V2 first = origin(scx, scy);
      const auto f1 = features_at(first[0], first[1]);
      const auto o1 = moves_.offset(flags, f1, first[0] / std::max(w, 1.0f), first[1] / std::max(h, 1.0f), band, w, h);
      // The first offset, taken at the pixel's own cell, only finds the cell the picture slides in
      // from. Features and offset are then read again there, and those are the ones used.
      const V2 o = origin(scx - o1[0], scy - o1[1]);
      const auto f = features_at(o[0], o[1]);
      const float nx = o[0] / std::max(w, 1.0f), ny = o[1] / std::max(h, 1.0f);
      const auto o2 = moves_.offset(flags, f, nx, ny, band, w, h);
      // Kept as a sum and a difference, because in single precision the result can differ from
      // -o2[0] in its last bits.
      sx = ((scx - o2[0]) - scx) / w;
      sy = ((scy - o2[1]) - scy) / h;
      gain = moves_.size_factor(flags, f, 1, nx, ny);
      lift = moves_.size_factor(flags, f, 0, nx, ny);
      if (!flags.supported) return std::nullopt;
      out.fragile |= flags.fragile;
    }
    auto read = [&](float k, int channel) {
      // Each channel reads through its own lens strength, which makes the colour fringe. The read
      // takes the texel under the point, so a position near a texel edge could land on either
      // side.
      const V2 l = lens(k);
      const float fx = (l[0] + sx) * w, fy = (l[1] + sy) * h;
      if (near_integer(fx) || near_integer(fy)) out.fragile = true;
      const Composed& c = frame_at(int(std::floor(fx)), int(std::floor(fy)));
      tie_ |= c.tie[channel];
      return c.rgb[channel];
    };
    const V3 colour{read(0.09f, 0), read(0.08f, 1), read(0.07f, 2)};
    const float lum = tw::luminance(colour);
    const float tint = float(b_.post.grade.x), contrast = float(b_.post.grade.y), grain = float(b_.post.grade.z);
    const float depth = float(b_.post.grade.w);
    V3 rgb;
    for (int k = 0; k < 3; ++k) {
      float v = tw::clampf((tw::mixf(colour[k], lum, tint) - 0.5f) * contrast + 0.5f, 0, 1);
      v = std::min(v * gain + lift * 0.35f, 1.0f);
      // At full depth the factor swings between 0.84 and 1.00; a smaller depth flattens it around
      // 0.92.
      v = v * (std::sin(py / unit * 1.5f) * 0.08f * depth + 0.92f);
      rgb[k] = v;
    }
    if (grain > 0.01f) {
      const uint32_t gx = uint32_t(int32_t(std::floor(px / unit))), gy = uint32_t(int32_t(std::floor(py / unit)));
      const uint32_t fr = uint32_t(b_.post.size.z);
      // The products wrap in unsigned 32-bit arithmetic, and the hash depends on it. The low 24
      // bits fit a float exactly, giving 0 to 1, so grain 0.2 moves a channel by at most 0.035.
      uint32_t v = (gx * 0x9e3779b1u) ^ (gy * 0x85ebca77u) ^ (fr * 0xc2b2ae3du);
      v = (v ^ (v >> 16)) * 0x7feb352du;
      v = (v ^ (v >> 15)) * 0x846ca68bu;
      v = v ^ (v >> 16);
      const float hsh = float(v & 0x00ffffffu) / 16777215.0f;
      for (float& c : rgb) c = tw::clampf(c + (hsh - 0.5f) * grain * 0.35f, 0, 1);
    }
    // A smoothstep running downwards: full brightness up to a distance of 0.4, then falling. At
    // 0.6, t is 0.5 and the factor is 0.45 + 0.55 * 0.5 = 0.725.
    const float t = tw::clampf((dist - 0.8f) / (0.4f - 0.8f), 0, 1);
    const float vig = 0.45f + 0.55f * t * t * (3 - 2 * t);
    out.rgba = {decode(rgb[0] * vig), decode(rgb[1] * vig), decode(rgb[2] * vig), cover};
    out.fragile |= tie_;
    return out;
  }

 private:
  const std::vector<Rgba>& src_;
  const std::vector<Rgba>& hud_;
  Size size_;
  const Blocks& b_;
  mm::Moves moves_;
  std::vector<Composed> frame_;
  bool tie_ = false;
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const std::vector<Rgba>& hud, Size size,
                                       const Blocks& blocks) {
  Twin twin(source, hud, size, blocks);
  twin.build_frame();
  std::vector<Pixel> out(size_t(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      auto px = twin.post(int(x), int(y));
      // One pixel with a move the model does not support drops the whole picture, so the caller
      // never gets a partly filled one.
      if (!px) return std::nullopt;
      out[size_t(y) * size.width + x] = *px;
    }
  return out;
}

}  // namespace qv::fx::cctv::model
