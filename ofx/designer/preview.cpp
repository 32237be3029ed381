/*
 * Prepares pictures for the preview: sizes the quality tiers, picks the captured frame for a time,
 * resizes, renders through the engine and converts to display bytes. The two `downscale_rgba`
 * overloads share one resize template and differ only in their arithmetic. `DesignerRenderer`
 * keeps scratch buffers and `PreviewHistory` the last rendered frame between calls, so neither may
 * be used by two threads at once.
 */
#include "designer/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "designer/stack_text.h"
#include "plugin/engine/quorvel_engine.h"

namespace qvdesigner {
namespace {

// Rounds to the nearest integer, then up to even, then to at least 16. The limit comes last and
// wins, so a 9 pixel wide frame stays 9 although that is odd and below 16.
uint32_t even_size(double scaled, uint32_t limit) {
  long v = std::lround(scaled);
  if (v % 2 != 0) ++v;
  v = std::max(v, 16L);
  return static_cast<uint32_t>(std::min<long>(v, limit));
}

// Scales by the longer side first and then, if the area is still too large, by the square root of
// the excess, since area grows with the square of the scale. For 1600 x 1600 with 640 and 240,000:
// 0.4 gives 409,600 pixels, the root lowers it to about 0.306, and 489.9 becomes 490.
void size_tier(QualityTier& tier, uint32_t w, uint32_t h, double side, double pixels) {
  const double m = std::max<double>(std::max(w, h), 1);
  double s = std::min(side / m, 1.0);
  const double area = static_cast<double>(w) * h;
  if (area * s * s > pixels) s *= std::sqrt(pixels / (area * s * s));
  tier.w = even_size(s * w, w);
  tier.h = even_size(s * h, h);
}

// For each target position, the two source positions to blend and the weight of the second in
// 256ths (0 to 256).
struct Taps {
  std::vector<uint32_t> i0, i1, f;
};

Taps taps(uint32_t s, uint32_t d) {
  Taps t;
  t.i0.resize(d);
  t.i1.resize(d);
  t.f.resize(d);
  const float ratio = static_cast<float>(s) / static_cast<float>(d);
  for (uint32_t x = 0; x < d; ++x) {
    // Maps pixel centres onto pixel centres. Going from 2 pixels to 1, target 0 lands at 0.5, so
    // sources 0 and 1 get weight 128 each.
    float sx = (static_cast<float>(x) + 0.5f) * ratio - 0.5f;
    // When enlarging, the outer centres fall outside the source; clamping repeats the edge pixel
    // and keeps the index in range.
    sx = std::min(std::max(sx, 0.0f), static_cast<float>(s - 1));
    const uint32_t x0 = static_cast<uint32_t>(sx);
    t.i0[x] = x0;
    t.i1[x] = std::min(x0 + 1, s - 1);
    t.f[x] = static_cast<uint32_t>((sx - static_cast<float>(x0)) * 256.0f + 0.5f);
  }
  return t;
}

// Walks the target once, blending four source pixels per channel. `mix` supplies the arithmetic
// for the pixel type; its four weights always sum to 65536, so it must divide by that. Source and
// target must not overlap.
template <typename T, typename Mix>
void resize(const T* src, uint32_t sw, uint32_t sh, T* dst, uint32_t dw, uint32_t dh, Mix mix) {
  if (!src || !dst || sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  if (sw == dw && sh == dh) {
    std::copy(src, src + static_cast<size_t>(sw) * sh * 4, dst);
    return;
  }
  const Taps cx = taps(sw, dw), cy = taps(sh, dh);
  for (uint32_t y = 0; y < dh; ++y) {
    const uint32_t fy = cy.f[y];
    const T* r0 = src + static_cast<size_t>(cy.i0[y]) * sw * 4;
    const T* r1 = src + static_cast<size_t>(cy.i1[y]) * sw * 4;
    T* out = dst + static_cast<size_t>(y) * dw * 4;
    for (uint32_t x = 0; x < dw; ++x) {
      const uint32_t fx = cx.f[x];
      const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
      const size_t a = static_cast<size_t>(cx.i0[x]) * 4, b = static_cast<size_t>(cx.i1[x]) * 4;
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = mix(r0[a + c], r0[b + c], r1[a + c], r1[b + c], w00, w10, w01, w11);
    }
  }
}

// Holds 4097 entries so that 1.0, step 4096, has its own entry of 255. call_once makes other
// threads wait until the table is full.
const std::array<uint8_t, 4097>& display_table() {
  static std::array<uint8_t, 4097> table;
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < table.size(); ++i) {
      const double x = static_cast<double>(i) / 4096.0;
      const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      table[i] = static_cast<uint8_t>(std::lround(255 * e));
    }
  });
  return table;
}

}  // namespace

bool frame_usable(const PreviewFrame& frame, uint32_t w, uint32_t h) {
  const size_t n = static_cast<size_t>(w) * h * 4;
  return frame.rgba8.size() >= n || frame.rgba32f.size() >= n;
}

std::vector<QualityTier> size_tiers(uint32_t w, uint32_t h, uint32_t source_w, size_t frames) {
  std::vector<QualityTier> tiers(3);
  size_tier(tiers[kFast], w, h, 640, 240000);
  size_tier(tiers[kStandard], w, h, 960, 540000);
  tiers[kHd].w = w;
  tiers[kHd].h = h;
  tiers[kFast].jpeg_q = 0.86f;
  tiers[kStandard].jpeg_q = 0.92f;
  tiers[kHd].jpeg_q = 0.97f;
  for (QualityTier& t : tiers) {
    // For example, a 640 wide tier of a 3840 wide source gets 640 / 3840, about 0.167.
    t.render_scale = source_w == 0 ? 1 : std::clamp(static_cast<double>(t.w) / source_w, 0.05, 1.0);
    t.before_jpeg_cache.assign(frames, std::string());
    // An empty `scaled_frames` means the tier has the frames' own size and needs no resized
    // copies.
    if (t.w != w || t.h != h) t.scaled_frames.assign(frames, std::vector<uint8_t>());
  }
  return tiers;
}

int tier_of(std::string_view quality) {
  if (quality == "fast") return kFast;
  if (quality == "hd") return kHd;
  return kStandard;
}

// Offsets must be ascending, because the search stops at the first one that is too late. With a
// span of 1.5 and a request at 10, time 9.9 gives -0.1, wraps to 1.4 and shows the last frame
// starting by then.
size_t frame_for_time(const std::vector<PreviewFrame>& frames, double clip_span, double time, double request_time) {
  const size_t n = frames.size();
  // Written as a negation so that a NaN span also ends at frame 0.
  if (n < 2 || !(clip_span > 0.0001)) return 0;
  double d = std::fmod(time - request_time, clip_span);
  if (d < 0) d += clip_span;
  // A small push forward, so a time that rounding left just short of a frame's offset still picks
  // that frame.
  d += 0.0001;
  if (!(d >= frames[0].offset_seconds)) return 0;
  size_t index = 0;
  for (size_t i = 1; i < n && frames[i].offset_seconds <= d; ++i) index = i;
  return index;
}

void downscale_rgba(const float* src, uint32_t sw, uint32_t sh, float* dst, uint32_t dw, uint32_t dh) {
  resize(src, sw, sh, dst, dw, dh,
         [](float a, float b, float c, float d, uint32_t w00, uint32_t w10, uint32_t w01, uint32_t w11) {
           float sum = a * static_cast<float>(w00);
           sum += b * static_cast<float>(w10);
           sum += c * static_cast<float>(w01);
           sum += d * static_cast<float>(w11);
           return sum * (1.0f / 65536.0f);
         });
}

void downscale_rgba(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh) {
  resize(src, sw, sh, dst, dw, dh,
         [](uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t w00, uint32_t w10, uint32_t w01, uint32_t w11) {
           // The largest sum is 255 * 65536 = 16,711,680, well within 32 bits. Adding 32768 before
           // the shift rounds to nearest.
           const uint32_t sum = a * w00 + b * w10 + c * w01 + d * w11;
           return static_cast<uint8_t>((sum + 32768u) >> 16);
         });
}

uint8_t display_byte(size_t step) { return display_table()[std::min<size_t>(step, 4096)]; }

// Only 8-bit input with transfer 0 takes the direct byte path; everything else goes through floats
// and `display_bytes`. One input pointer must be set, since the expansion below reads `rgba8`
// unchecked. After a failure `out` has its full size but no finished picture.
int32_t DesignerRenderer::render(QvEngine* engine, const DesignerInput& input, double seconds, int transfer,
                                 std::vector<uint8_t>& out) {
  const uint32_t w = input.width, h = input.height;
  const size_t n = static_cast<size_t>(w) * h * 4;
  out.resize(n);
  if (transfer == 0 && input.rgba8) return qv_engine_render_rgba8(engine, input.rgba8, out.data(), w, h, seconds);
  const float* floats = input.rgba32f;
  if (!floats) {
    expanded_.resize(n);
    for (size_t i = 0; i < n; ++i) expanded_[i] = static_cast<float>(input.rgba8[i]) / 255.0f;
    floats = expanded_.data();
  }
  rendered_.resize(n);
  // Row length in bytes: four floats of four bytes per pixel.
  const size_t row = static_cast<size_t>(w) * 16;
  const int32_t status = qv_engine_render_rgba32f_fmt(engine, floats, row, rendered_.data(), row, w, h, transfer, 0,
                                                      0, seconds);
  if (status != 0) return status;
  DesignerInput rendered{w, h, nullptr, rendered_.data()};
  display_bytes(rendered, transfer, out);
  return 0;
}

void DesignerRenderer::display_bytes(const DesignerInput& input, int transfer, std::vector<uint8_t>& out) {
  const size_t n = static_cast<size_t>(input.width) * input.height * 4;
  out.resize(n);
  if (!input.rgba8 && !input.rgba32f) return;
  const std::array<uint8_t, 4097>& table = display_table();
  for (size_t i = 0; i < n; ++i) {
    float v = input.rgba32f ? input.rgba32f[i] : static_cast<float>(input.rgba8[i]) / 255.0f;
    // NaN has to go first, because converting it to an integer is undefined; the clamp then keeps
    // the table index within 0..4096.
    v = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
    if (transfer != 0 && i % 4 != 3) {
      out[i] = table[static_cast<size_t>(v * 4096.0f + 0.5f)];
    } else {
      out[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
    }
  }
}

// `a` is the frame about to be rendered, `b` the one before it. Each call records `a` as last
// rendered, so call it once per render, in render order.
bool PreviewHistory::needs_previous(const std::string& stack, double a, double b) {
  if (stack == stack_ && last_ == b) {
    last_ = a;
    return false;
  }
  // Has to be worked out before the two fields are overwritten. Rendering the same frame again
  // with the same stack asks for no earlier frame.
  const bool was_this = stack == stack_ && last_ == a;
  last_ = a;
  stack_ = stack;
  if (was_this || !(b < a) || a - b > 0.05005) return false;
  // Plain text search, so the stack has to be compact JSON with no blank after the colon.
  return stack.find("\"id\":\"vhs\"") != std::string::npos;
}

std::string inject_render_scale(std::string_view stack, double scale) {
  std::string text = stack.empty() ? default_stack_json("ascii", "house") : std::string(stack);
  scale = std::isfinite(scale) ? std::clamp(scale, 0.05, 1.0) : 1.0;
  const size_t doc = find_json_key(text, "doc", 0, text.size(), false);
  if (doc == kNotFound || doc >= text.size() || text[doc] != '{') return text;
  int depth = 0;
  bool in_string = false;
  size_t close = kNotFound;
  // Finds the brace that closes "doc" by counting depth. Braces inside strings do not count, and a
  // backslash skips the next character so that an escaped quote does not end the string.
  for (size_t i = doc; i < text.size() && close == kNotFound; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      close = i;
    }
  }
  if (close == kNotFound) return text;
  char number[32];
  std::snprintf(number, sizeof number, "%.6g", scale);
  return upsert_json_field(text, doc, close, "renderScale", number);
}

void build_fallback_preview_frame(uint32_t& width, uint32_t& height, std::vector<uint8_t>& bytes) {
  width = 1280;
  height = 720;
  bytes.assign(static_cast<size_t>(width) * height * 4, 255);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const float dy = static_cast<float>(y) / 719.0f - 0.48f;
      const float dx = (static_cast<float>(x) / 1279.0f - 0.5f) * 1.77f;
      const float r = std::sqrt(dx * dx + dy * dy);
      float red, green, blue;
      if (r < 0.42f) {
        // Height of a sphere of radius 0.42 above the picture (0.1764 is 0.42 squared), scaled to
        // 1 at the centre and 0 at the rim. The next line lights it from the upper left, and `t`
        // adds a glow that grows towards the rim.
        const float z = std::sqrt(std::max(0.1764f - r * r, 0.0f)) / 0.42f;
        const float l = std::max(0.82f * z + (dx / 0.42f) * -0.35f + (dy / 0.42f) * -0.45f, 0.0f);
        const float t = 0.42f * std::pow(1.0f - z, 2.2f);
        red = std::min(0.92f * t + 0.84f * l + 0.14f, 1.0f);
        green = std::min(0.42f * t + 0.68f * l + 0.11f, 1.0f);
        blue = std::min(0.24f * t + 0.56f * l + 0.13f, 1.0f);
      } else {
        // Outside the ball the brightness stays below 0.14, so these products need no upper clamp.
        // Alpha keeps the 255 from the assign above.
        const float o = std::max(0.2f - 0.15f * r, 0.04f);
        red = 1.05f * o;
        green = 1.02f * o;
        blue = 1.18f * o;
      }
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(red * 255.0f);
      p[1] = static_cast<uint8_t>(green * 255.0f);
      p[2] = static_cast<uint8_t>(blue * 255.0f);
    }
  }
}

}  // namespace qvdesigner
