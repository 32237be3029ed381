/*
 * Turns raw script parameters into a LightLook, then derives from it the sizes, read plans, glow
 * weights, noise table and uniform blocks of a frame. light_look comes first, since the block
 * writers take its result. The grid from grid_of goes into half_of and the blocks, plan_read's
 * answer into rig_params, and the result of glow_levels into add_block. Nothing is kept between
 * calls, so equal inputs give equal results.
 */
#include "render/fx/light_play/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::light_play {

namespace {

double unit(const params::Get& p, params::Key k, double fallback) { return reading::clamped_or(p, k, 0, 1, fallback); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly '#' and six hex digits of either case; the first bad digit gives nullopt. In
// "#ff9440" the second pair is 9 * 16 + 4 = 148, so green is 148 / 255.
std::optional<std::array<double, 3>> seven_byte_hex(std::string_view t) {
  if (t.size() != 7 || t[0] != '#') return std::nullopt;
  std::array<double, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(t[1 + 2 * i]), lo = hex_digit(t[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = (hi * 16 + lo) / 255.0;
  }
  return rgb;
}

}  // namespace

Hit hit_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return Hit::flash;
  const std::string& t = value->get_ref<const std::string&>();
  if (t == "lightning") return Hit::lightning;
  if (t == "neon") return Hit::neon;
  if (t == "candle") return Hit::candle;
  if (t == "swell") return Hit::swell;
  return Hit::flash;
}

std::array<double, 3> hex_to_rgb(const nlohmann::json* value, std::string_view fallback) {
  // A missing value becomes a text that cannot parse, and a number or object its JSON dump, so
  // both end at the fallback. A fallback that does not parse either gives black.
  std::string text = !value ? "undefined" : value->is_string() ? value->get<std::string>() : value->dump();
  if (auto rgb = seven_byte_hex(text)) return *rgb;
  return seven_byte_hex(fallback).value_or(std::array<double, 3>{});
}

LightLook light_look(const params::Get& p) {
  LightLook l;
  const double dark = unit(p, key("dark"), 0.5), reach = unit(p, key("reach"), 0.5), fog = unit(p, key("fog"), 0.5);
  const double bright = unit(p, key("bright"), 0.5), whites = unit(p, key("whites"), 0.5);
  const double immerse = unit(p, key("immerse"), 0.5);
  const double fog_curl = unit(p, key("fogCurl"), 0.4), fog_drift = unit(p, key("fogDrift"), 0.3);
  const double fog_hang = unit(p, key("fogHang"), 0);
  l.colours = unit(p, key("colours"), 0);
  l.shadow = unit(p, key("shadow"), 0);
  l.glow = unit(p, key("glow"), 0);
  l.halation = unit(p, key("halation"), 0);
  l.fog_move = unit(p, key("fogMove"), 0);
  const double cast = 0.44 * unit(p, key("shadowCast"), 0.5) + 0.2;
  // NAN marks an edge that could not be read, which then takes exponent 1, the same as an edge of
  // 0.5.
  const double edge_v = reading::number_or(p, key("shadowEdge"), NAN);
  const double edge_exp = std::isfinite(edge_v) ? 2 * std::clamp(edge_v, 0.0, 1.0) : 1;
  const nlohmann::json* limit = p.at(key("__flashLimit"));
  // Only a finite JSON number replaces the rate of 3: the text "5" does not, 7.5 does.
  l.rate = limit && limit->is_number() && std::isfinite(limit->get<double>()) ? limit->get<double>() : 3;
  l.flash_ms = reading::clamped_or(p, key("flash"), 50, 700, 83);
  l.hit = hit_of(p.at(key("hit")));
  l.own = reading::is_text(p.at(key("colourFrom")), "own");
  l.calm = reading::is_true(p.at(key("__calm")));
  l.colour_a = hex_to_rgb(p.at(key("colourA")), "#ff9440");
  l.colour_b = hex_to_rgb(p.at(key("colourB")), "#3f9dff");

  // Both powers are 1 at the control's middle and mirror round it: immerse 0 gives 1 / 2.2 and
  // immerse 1 gives 2.2.
  const double an = std::pow(2.2, (immerse - 0.5) * 2);
  const double bx = std::pow(2.5, (bright - 0.5) * 2);
  // Grows with reach and with an or bx above 1, but an or bx below 1 does not shrink it. It
  // divides under the roots below, so larger values lower cap and limit. Its least value is 0.45,
  // so neither divides by zero.
  const double an2 = std::max(an, 1.0) * (reach * 1.1 + 0.45) * std::max(bx, 1.0);
  // Position within the half of the range that whites falls in: 0.25 gives 0.5 between anchors 0
  // and 1, and 0.75 gives 0.5 between anchors 1 and 2.
  const double bo = whites < 0.5 ? 2 * whites : 2 * (whites - 0.5);
  l.cap = std::sqrt(0.055 / an2);
  l.limit = std::sqrt(0.09 / an2);
  l.dark_exponent = dark * 3.4 + 1.6;
  l.show = reach * 1.1 + 0.45;
  l.throw_ = fog * 0.44 * std::sqrt(an);
  // The first factor is 1 up to dark 0.5 and falls to 0 at dark 1, so rest ends at exactly 0
  // despite the 0.006 floor; at 0.5 it is 0.0185.
  l.rest = (dark > 0.5 ? 1 - std::pow(2 * (dark - 0.5), 2) : 1) * (std::pow(1 - dark, 2) * 0.05 + 0.006);
  l.everywhere = dark < 0.5 ? 0.8 * std::pow(2 * (0.5 - dark), 1.5) : 0;
  l.top = bx;
  constexpr std::array<std::array<double, 4>, 3> anchors{
      {{0.85, 0.98, 0.88, 0.99}, {0.55, 0.92, 0.62, 0.95}, {0.2, 0.6, 0.3, 0.7}}};
  const auto& from = anchors[whites < 0.5 ? 0 : 1];
  const auto& to = anchors[whites < 0.5 ? 1 : 2];
  for (int i = 0; i < 4; ++i) l.whites[i] = from[i] - (from[i] - to[i]) * bo;
  l.room = {an, 1 / std::sqrt(an)};
  l.march_reach = std::min(std::sqrt(an), 1.4);
  // Runs 0.04, 0.14, 0.49 for edges 0, 0.5 and 1.
  l.shadow_edge = 0.04 * std::pow(3.5, edge_exp);
  l.dark_low = 0.238 * cast;
  l.dark_high = cast;
  l.wind = {0.03 * fog_drift + 0.008, -(0.055 * fog_drift + 0.012)};
  l.size = fog_curl * 0.9 + 1.1;
  l.fold = fog_curl * 2.2 + 0.4;
  l.change = 0.17 * fog_drift + 0.05;
  // At fogHang 0 both stay 0. Just above it they start at 0.25 and 0.22, a step and not a ramp
  // from zero.
  if (fog_hang > 0) {
    l.hang = 3 * fog_hang + 0.25;
    l.keep = 0.26 * fog_hang + 0.22;
  }
  return l;
}

// Small sources are scaled up too: 48 x 32 has scale 3.33 and gives 160 x 107. The inner max
// avoids a division by zero for an empty source, which comes out as 8 x 8.
Size grid_of(Size source) {
  const double w = source.width, h = source.height;
  const double scale = 160.0 / std::max(std::max(w, h), 1.0);
  return {static_cast<uint32_t>(std::max(8.0, std::floor(w * scale + 0.5))),
          static_cast<uint32_t>(std::max(8.0, std::floor(h * scale + 0.5)))};
}

Size half_of(Size grid) { return {std::max(1u, grid.width >> 1), std::max(1u, grid.height >> 1)}; }

ReadPlan plan_read(const ReadState& last, bool new_targets, double time_s) {
  ReadPlan plan;
  // Time is cut into twelfths of a second, and a new read is due only when the index changes: 0.50
  // and 0.55 share index 6, 0.59 has index 7.
  plan.index = static_cast<int64_t>(std::floor(time_s * 12));
  // Going back in time, a gap over 0.5 s or new targets leave nothing to ease from, so the read
  // counts as first and step_s stays 0.
  if (!last.has_read || new_targets || last.time_s > time_s || last.time_s < time_s - 0.5) {
    plan.read = plan.first = true;
    return plan;
  }
  if (plan.index == last.index) return plan;
  plan.read = true;
  plan.step_s = time_s - last.time_s;
  return plan;
}

GlowLevels glow_levels(Size size) {
  GlowLevels g;
  const double w = size.width, h = size.height;
  const double s = std::max(std::min(w, h), 1.0);
  // The chain is laid out as if the shorter side were 1080, so equal aspect ratios share it: 480 x
  // 270 starts at 960 x 540, as 1920 x 1080 does.
  uint32_t lw = static_cast<uint32_t>(std::floor(w * 1080 / s + 0.5)) / 2;
  uint32_t lh = static_cast<uint32_t>(std::floor(h * 1080 / s + 0.5)) / 2;
  while (lw >= 8 && lh >= 8 && g.levels.size() < 7) {
    g.levels.push_back({lw, lh});
    lw /= 2;
    lh /= 2;
  }
  // Stays at the full count when no level fits the destination; then finer holds all the weight
  // and chain is 0.
  g.dropped = g.levels.size();
  for (size_t i = 0; i < g.levels.size(); ++i)
    if (g.levels[i].width <= size.width && g.levels[i].height <= size.height) {
      g.dropped = i;
      break;
    }
  for (size_t d = 0; d < g.dropped; ++d)
    g.finer += level_weights[std::min<size_t>(d, 6)] * std::pow(0.95, static_cast<double>(d));
  g.chain = g.dropped < g.levels.size() ? std::pow(0.95, static_cast<double>(g.dropped)) : 0;
  return g;
}

std::vector<uint8_t> air_noise() {
  constexpr int n = 256;
  std::vector<std::array<float, 4>> v(n * n);
  // The fixed seed and unsigned wraparound make the table the same on every run. The state carries
  // on from channel to channel, so the four differ.
  uint32_t state = 92;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < n * n; ++i) {
      state = state * 1664525u + 1013904223u;
      v[i][c] = static_cast<float>(state / 4294967296.0);
    }
  std::vector<float> tmp(n * n);
  for (int c = 0; c < 4; ++c) {
    // Three box blurs of nine texels per axis come close to a Gaussian. Indices wrap, so the table
    // tiles without a seam, and tmp keeps blurred values out of the sums still being taken.
    for (int pass = 0; pass < 3; ++pass) {
      for (int axis = 0; axis < 2; ++axis) {
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x) {
            double sum = 0;
            for (int k = -4; k <= 4; ++k) {
              const int xx = axis == 0 ? (x + k + n) % n : x, yy = axis == 0 ? y : (y + k + n) % n;
              sum += v[yy * n + xx][c];
            }
            tmp[y * n + x] = static_cast<float>(sum / 9);
          }
        for (int i = 0; i < n * n; ++i) v[i][c] = tmp[i];
      }
    }
  }
  std::vector<uint8_t> bytes(n * n * 4);
  for (int c = 0; c < 4; ++c) {
    double mean = 0;
    for (int i = 0; i < n * n; ++i) mean += v[i][c];
    mean /= n * n;
    double var = 0;
    for (int i = 0; i < n * n; ++i) var += (v[i][c] - mean) * (v[i][c] - mean);
    const double sd = std::sqrt(var / (n * n));
    for (int i = 0; i < n * n; ++i) {
      // Puts the mean at 0.5 and one standard deviation at 0.2, undoing the contrast lost in the
      // blur; values beyond 2.5 deviations clip.
      const double u = std::clamp((v[i][c] - mean) / sd * 0.2 + 0.5, 0.0, 1.0);
      bytes[i * 4 + c] = static_cast<uint8_t>(std::clamp(std::floor(u * 255 + 0.5), 0.0, 255.0));
    }
  }
  return bytes;
}

blocks::RigParams rig_params(Size grid, const LightLook& look, const ReadPlan& plan) {
  blocks::RigParams r;
  const double w = grid.width, h = grid.height;
  r.grid = {w, h, std::sqrt(w * h), w * h};
  // A first read sends step 0 and the flag 1, whatever step_s holds.
  r.step = {plan.first ? 0.0 : plan.step_s, plan.first ? 1.0 : 0.0, 6, 0};
  r.whites = {look.whites[0], look.whites[1], look.whites[2], look.whites[3]};
  r.room = {look.room[0], look.room[1], 0, 0};
  return r;
}

blocks::LightNow light_now(const LightLook& look) {
  blocks::LightNow b;
  b.look = {look.show, look.throw_, look.rest, look.dark_exponent};
  b.air = {look.fog_move > 0 ? 1.0 : 0.0, look.keep, look.colours, look.own ? 1.0 : 0.0};
  b.ownA = {look.colour_a[0], look.colour_a[1], look.colour_a[2], 1};
  b.ownB = {look.colour_b[0], look.colour_b[1], look.colour_b[2], 1};
  return b;
}

blocks::Air air_block(Size grid, const LightLook& look, double time_s) {
  blocks::Air b;
  b.shape = {static_cast<double>(grid.width) / grid.height, look.size, look.fold, look.change};
  b.wind = {look.wind[0], look.wind[1], time_s, look.fog_move};
  return b;
}

blocks::Final final_block(Size grid, const LightLook& look) {
  blocks::Final b;
  b.look = {look.dark_exponent, static_cast<double>(grid.width), static_cast<double>(grid.height), 0};
  b.shape = {look.everywhere, look.top, look.whites[0], look.whites[1]};
  b.colour = {look.colours > 0 ? 1.0 : 0.0, look.fog_move, 0, 0};
  return b;
}

blocks::Add add_block(const LightLook& look, const GlowLevels& levels) {
  blocks::Add b;
  // 0.35 and 0.6 are the threshold and knee that Passes::glow_into gives its first down pass; a
  // change to one place needs the other.
  b.amount = {look.glow * 0.5, 0.35, 0.6, look.halation * 0.55};
  b.gains = {levels.finer, levels.chain, 0, 0};
  return b;
}

SmoothTaps smooth_taps(std::array<double, 2> uv, Size size) {
  SmoothTaps t;
  const double sz[2] = {static_cast<double>(size.width), static_cast<double>(size.height)};
  for (int a = 0; a < 2; ++a) {
    const double at = uv[a] * sz[a] - 0.5, i = std::floor(at), f = at - i;
    const double w0 = (1 - 3 * f + 3 * f * f - f * f * f) / 6, w1 = (4 - 6 * f * f + 3 * f * f * f) / 6;
    const double w2 = (1 + 3 * f + 3 * f * f - 3 * f * f * f) / 6, w3 = f * f * f / 6;
    // g0 + g1 is 1, and neither falls below 1/6, so the divisions below are sound. For uv 0.5 on
    // 10 texels, i = 4 and f = 0.5, which gives g0 = 0.5 and taps near 0.446 and 0.554.
    t.g0[a] = w0 + w1;
    t.g1[a] = w2 + w3;
    // Texel centres sit at i + 0.5: the pair (i - 1, i) meets at i - 0.5 + w1 / g0.
    t.h0[a] = (i - 0.5 + w1 / t.g0[a]) / sz[a];
    t.h1[a] = (i + 1.5 + w3 / t.g1[a]) / sz[a];
  }
  return t;
}

}  // namespace qv::fx::light_play
