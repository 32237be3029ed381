/*
 * Decides which looks draw, sizes their cell tables and glow levels, and packs each pass's uniform
 * block from the parameters. A look's amount is the gate: a look that is off or nearly invisible
 * counts as 0 and drops out of both the list of active looks and the glow sums. Some results feed
 * others, so order matters: the packed stardust block sizes the star table, the memory clock's
 * values go into the veil, and the packed light goes into the final composite. Everything is
 * computed from the arguments, with no state kept between calls.
 */
#include "render/fx/spark_field/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "render/fx/spark_field/ember.h"
#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/reader.h"
#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::spark_field {

namespace {

blocks::V4 v4(const Rgb& c, double w = 0) { return {c[0], c[1], c[2], w}; }

// Brings a count into the range a 32-bit unsigned cast can take, since casting NaN or an
// out-of-range double is undefined. Infinity ends at the upper bound.
double cells_side(double v) {
  if (std::isnan(v)) return 1;
  return std::clamp(v, 1.0, 4294967295.0);
}

// The star grid's cells per frame width: `sn` of the stardust pass
// (stardust.wgsl), from the f32 star size it reads, to within rounding: the
// spare cell of star_sides covers the difference.
double star_grid(const blocks::ParamsStardust& u) {
  // Runs from 150 cells at size 0 to 42 at size 1; size 0.5 gives 96.
  return 150 + (42 - 150) * static_cast<double>(static_cast<float>(u.star.y));
}

// The table's columns and rows before any cut: a pixel reads the cells one
// either side of its own, from -1 to floor(n) + 1 across, and one more
// covers the pass's f32 count rounding up to the next whole number.
std::array<double, 2> star_sides(const blocks::ParamsStardust& u, Size size) {
  // With 96 cells on a 1920 by 1080 frame this gives 100 columns and 54 + 4 = 58 rows.
  const double n = star_grid(u);
  return {std::floor(n) + 4, std::floor(n * size.height / size.width) + 4};
}

}  // namespace

// The sRGB decoding curve, from display value to linear light: 0.5 becomes about 0.214.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The switch must be a real boolean, so the text "true" leaves the look off. An amount that reads
// as NaN fails the comparison and also gives 0.
double look_amount(const params::Get& params, std::string_view look) {
  const nlohmann::json* on = lv(params, look, "on");
  if (!on || !on->is_boolean() || !on->get<bool>()) return 0;
  const double amount = js::number(lv(params, look, "amount"));
  return amount > 0.001 ? amount : 0;
}

// The result follows the drawing order, and drawn_on_cleared relies on its first entry being the
// look drawn first.
std::vector<std::string_view> active_looks(const params::Get& params) {
  std::vector<std::string_view> out;
  for (std::string_view look : drawing_order)
    if (look_amount(params, look) > 0) out.push_back(look);
  return out;
}

// Callers split on the sign: above 0 means limited to a part of the picture, while 0 and -1
// (absent or unknown) both count as the whole.
int appears_index(const params::Get& params, std::string_view look) {
  const nlohmann::json* v = lv(params, look, "appears");
  static constexpr std::string_view names[] = {"all", "highlights", "midtones", "shadows", "edges"};
  for (int i = 0; i < 5; ++i)
    if (reading::is_text(v, names[i])) return i;
  return -1;
}

bool drawn_on_cleared(const params::Get& params, std::string_view look,
                      const std::vector<std::string_view>& active) {
  // The empty test has to come before front(), which is undefined on an empty vector.
  return appears_index(params, look) > 0 || (!active.empty() && active.front() == look);
}

bool views_need(std::string_view look, std::string_view binding) {
  if (look == "ember") return binding == "look_sampler";
  if (look == "stardust" || look == "dustfall") return binding == "samp";
  return false;
}

MemoryClock memory_clock(bool has_last, double last, double now, double hold) {
  // With no earlier frame there is nothing to keep, and no time has passed.
  if (!has_last) return {0, 0, true};
  const double dt = now - last;
  double keep = 0;
  // Time running backwards, a gap over half a second or a hold near 0 drops the memory. A repeated
  // frame keeps all of it; otherwise it fades, so 0.04 s with a hold of 0.4 keeps exp(-0.1), about
  // 0.905.
  if (!(dt < 0 || dt > 0.5 || hold < 0.001)) keep = dt <= 0 ? 1 : std::exp(-dt / hold);
  // The step is never negative, even after a jump back, and the last value is false only when the
  // time has not changed.
  return {std::max(dt, 0.0), keep, dt != 0};
}

// Rounds up so the smaller size still covers the last pixels: 1081 becomes 271. Neither side falls
// below 1.
Size quarter(Size full) {
  return {std::max(1u, (full.width + 3) / 4), std::max(1u, (full.height + 3) / 4)};
}

Size half(Size full) { return {std::max(1u, (full.width + 1) / 2), std::max(1u, (full.height + 1) / 2)}; }

blocks::Shared pack_shared(const params::Get& params, Size size, double t, bool person) {
  const Reader r(params);
  const double w = size.width, h = size.height;
  blocks::Shared s;
  s.frame = {w, h, std::min(w, h) / 1080, t};
  // Exposure is in stops, so the packed factor is 1 at 0 and 2 at 1.
  s.tone = {std::exp2(r.num("exposure")), r.num("contrast"), person ? 1.0 : 0.0, r.num("seed")};
  s.scene = {r.num("dim"), r.num("desat"), r.num("photo"), r.num("bgMarks")};
  s.finish = {r.num("vignette"), r.num("grain"), r.num("scan"), r.num("flicker")};
  return s;
}

blocks::Guide pack_guide(const params::Get& params) {
  blocks::Guide g;
  g.v = {Reader(params).num("edges"), 0.0006, 0, 0};
  return g;
}

blocks::BlurLeg blur_leg(double x, double y, double radius) {
  blocks::BlurLeg b;
  b.axis = {x, y, radius, 0};
  return b;
}

blocks::ParamsStardust pack_stardust(const params::Get& params, double amount) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("stardust", s); };
  blocks::ParamsStardust p;
  // amount.y stays 0: the stardust's first draw adds it as the cleared texel.
  p.amount = {amount, 0, 0, 0};
  p.subject = {l("personFill"), l("fillTone"), l("fillBase"), l("silGlow")};
  p.place = {l("wHi"), l("wMid"), l("wEdge"), l("wDark")};
  p.dust = {l("dustD"), l("dustSize"), l("dustTw"), 0};
  // star_grid reads the star size back from the second place here, so the order of this vector
  // also decides the table's size.
  p.star = {l("starD"), l("starSize"), l("blink"), l("starTw")};
  p.edge = {l("edgeGlow"), l("edgeW"), l("fringe"), 0};
  p.colS = v4(r.look_color("stardust", "colS"));
  p.colM = v4(r.look_color("stardust", "colM"));
  p.colH = v4(r.look_color("stardust", "colH"));
  p.colA = v4(r.look_color("stardust", "colA"));
  p.look = {l("remap"), l("accent"), l("fog"), 0};
  p.look2 = {0, l("starGlow"), 0, 0};
  return p;
}

blocks::Veil pack_veil(const params::Get& params, const MemoryClock& m) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("dustfall", s); };
  blocks::Veil v;
  // The fall is a distance for this frame, so a repeated frame with a step of 0 moves nothing. A
  // step of 0.04 s at speed 1 gives 0.008.
  v.fall = {l("fallLen"), l("drift"), m.dt * l("fallSpeed") * 0.2, m.keep};
  // The feather spreads two limits apart around the middle: 0 gives 0.46 and 0.54, 1 gives 0.04
  // and 0.82.
  v.body = {l("toneG"), 0.46 - 0.42 * l("feather"), 0.54 + 0.28 * l("feather"), 0};
  return v;
}

blocks::Params pack_dustfall(const params::Get& params, double amount) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("dustfall", s); };
  blocks::Params p;
  p.amount = {amount, 0, 0, 0};
  p.body = {l("body"), l("toneG"), l("feather"), l("edgeAware")};
  p.fall = {l("trail"), l("fallLen"), l("fallSpeed"), l("streams")};
  p.fall2 = {l("drift"), l("mist"), l("shelter"), 0};
  p.dust = {l("dustD"), l("dustSize"), l("dustTw"), l("sparkD")};
  p.spark = {l("sparkSize"), l("blink"), l("sparkTw"), l("starD")};
  p.base = v4(r.look_color("dustfall", "base"));
  p.starColor = v4(r.look_color("dustfall", "starC"));
  p.look = {l("irid"), l("sat"), l("sheen"), 0};
  return p;
}

blocks::Cells pack_phosphor_cells(const params::Get& params, double keep) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("phosphor", s); };
  blocks::Cells c;
  // pack_phosphor reads these same four keys, so the cells and the lines drawn from them agree on
  // the grid.
  c.grid = {l("cols"), l("period"), l("jit"), l("thresh")};
  c.look = {l("detail"), keep, l("beam"), l("beamRate")};
  return c;
}

blocks::ParamsPhosphor pack_phosphor(const params::Get& params, double amount) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("phosphor", s); };
  blocks::ParamsPhosphor p;
  p.amount = {amount, 0, 0, 0};
  p.lines = {l("cols"), l("lineW"), l("period"), l("spread")};
  p.lines2 = {l("dashFill"), l("fuse"), l("thresh"), l("soft")};
  p.glow = {l("jit"), l("glow"), 0, 0};
  // The fourth place of the ink colour carries the core value, not an alpha.
  p.ink = v4(r.look_color("phosphor", "ink"), l("core"));
  return p;
}

blocks::Prism pack_prism(const params::Get& params, double amount) {
  const Reader r(params);
  const auto l = [&](std::string_view s) { return r.look("prism", s); };
  const nlohmann::json* shape = lv(params, "prism", "shape");
  // Square is 2 and hex is 1; any other value, an absent one included, is 0.
  const double code = reading::is_text(shape, "square") ? 2 : reading::is_text(shape, "hex") ? 1 : 0;
  blocks::Prism p;
  p.amount = {amount, code, l("under"), 0};
  p.pattern = {l("cols"), l("dotSize"), l("dotGamma"), l("dotSoft")};
  p.streak = {l("glitch"), l("bands"), l("blurLen"), l("shift")};
  p.streak2 = {l("stretch"), l("dash"), l("edge"), l("reroll")};
  p.fringe = {l("ca"), l("caRad"), l("life"), 0};
  p.glitter = {l("glitD"), l("glitB"), l("glitS"), l("twinkle")};
  p.grade = {l("irid"), l("blacks"), l("sat"), l("tintAmt")};
  p.tintS = v4(r.look_color("prism", "tintS"));
  p.tintM = v4(r.look_color("prism", "tintM"));
  p.tintH = v4(r.look_color("prism", "tintH"));
  return p;
}

Size phosphor_cells(const params::Get& params, Size size) {
  const Reader r(params);
  const double cols = r.look("phosphor", "cols"), period = r.look("phosphor", "period");
  // At 1920 by 1080, 160 columns with a period of 2 need 45 rows, plus 3 spare.
  const double h = std::ceil(double(size.height) / size.width * cols / period) + 3;
  return {static_cast<uint32_t>(cells_side(cols)), static_cast<uint32_t>(cells_side(h))};
}

Size star_cells(const blocks::ParamsStardust& u, Size size, uint32_t max_side) {
  // Raising a limit of 0 to 1 keeps the clamp's bounds in order, which std::clamp requires.
  const double most = std::max(max_side, 1u);
  const auto side = [most](double v) {
    // A size that is not finite gives a side of 1, so the cast stays defined.
    return static_cast<uint32_t>(std::isfinite(v) ? std::clamp(v, 1.0, most) : 1.0);
  };
  const std::array<double, 2> s = star_sides(u, size);
  return {side(s[0]), side(s[1])};
}

bool star_table_whole(const blocks::ParamsStardust& u, Size size, uint32_t max_side) {
  // At least one cell across keeps the pass's own count above 0, so no
  // pixel reaches below cell -1.
  const std::array<double, 2> s = star_sides(u, size);
  // Tests the sides before star_cells cuts them, so true means the table was not cut. A NaN count
  // fails the comparisons and gives false.
  return star_grid(u) >= 1 && s[0] <= max_side && s[1] <= max_side;
}

Size prism_cells(const params::Get& params, Size size) {
  const double cols = Reader(params).look("prism", "cols");
  // Rows lie 0.866 of a column's width apart. For 100 columns at 1920 by 1080 that is 64.95,
  // rounded up to 65, plus 3; the width gets 2 spare columns.
  const double h = std::ceil(cols * size.height / (0.866 * size.width)) + 3;
  return {static_cast<uint32_t>(cells_side(cols + 2)), static_cast<uint32_t>(cells_side(h))};
}

GlowLevels glow_levels(Size size) {
  const double w = size.width, h = size.height, m = std::min(w, h);
  // Sizes start at half of a frame whose short side is scaled to 1080, so the glow spreads in
  // proportion at any resolution. 1920 by 1080 gives 960 by 540, then halves down to 30 by 16, six
  // levels in all.
  double sx = std::floor(std::floor(w * 1080 / m + 0.5) * 0.5), sy = std::floor(std::floor(h * 1080 / m + 0.5) * 0.5);
  GlowLevels g;
  std::vector<Size> all;
  while (sx >= 8 && sy >= 8 && all.size() < 6) {
    all.push_back({static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)});
    sx = std::floor(sx * 0.5), sy = std::floor(sy * 0.5);
  }
  for (Size s : all) {
    // A smaller frame leaves out levels larger than itself but counts them. At 480 by 270 the 960
    // by 540 level is skipped and the list starts at 480 by 270.
    if (s.width > size.width || s.height > size.height)
      ++g.skipped;
    else
      g.levels.push_back(s);
  }
  // When every level is too large, as on a 10 by 10 frame, the frame's own size is the single
  // level, so the list is never empty.
  if (g.levels.empty()) g.levels.push_back(size);
  return g;
}

GlowShape glow_shape(const params::Get& params, bool person) {
  const Reader r(params);
  const double halo = js::number(by_name(params, "halo"));
  double H = std::isnan(halo) ? 0 : std::max(halo, 0.0);
  if (const double ph = look_amount(params, "phosphor"); ph > 0)
    H += ph * r.look("phosphor", "halo") * (r.look("phosphor", "haloR") + 0.5);
  double T = 0;
  // The stardust's tone bloom counts only without a person, matching the tone colour in
  // pack_light.
  if (const double sd = look_amount(params, "stardust"); !person && sd > 0)
    T = r.look("stardust", "toneBloom") * r.look("stardust", "toneBloomR") * sd;
  double S = js::number(by_name(params, "bloomSize"));
  if (S == 0 || std::isnan(S)) S = 1;
  const double E = std::exp(-(H + T));
  GlowShape g;
  g.radius = std::clamp(S, 0.5, 2.0);
  // With no halo or bloom and size 1 the decay is 0.5; a strong halo brings it towards 0.92. The
  // inner floor of 0.3 keeps the logarithm defined for a size of 0 or less.
  g.decay = std::clamp((1 - E) * 0.42 + 0.5 + 0.12 * std::log2(std::max(S, 0.3)), 0.35, 0.97);
  return g;
}

blocks::Light pack_light(const params::Get& params, Size light, bool person, double t) {
  const Reader r(params);
  const double from = js::number(by_name(params, "glowFrom"));
  // The start value is raised to 2.2, so 0.5 becomes about 0.218. Negative values are cut to 0
  // first, as a fractional power of them would be NaN.
  const double threshold = std::isnan(from) ? 0 : std::pow(std::max(from, 0.0), 2.2);
  Rgb rim{0, 0, 0}, tone{0, 0, 0};
  const double sd = look_amount(params, "stardust"), em = look_amount(params, "ember");
  if (person) {
    // The rim takes its colour only from looks that cover the whole picture; a look limited to a
    // part adds nothing.
    if (sd > 0 && appears_index(params, "stardust") <= 0) {
      const Rgb m = r.look_color("stardust", "colM"), h = r.look_color("stardust", "colH");
      const double glow = r.look("stardust", "silGlow");
      // The mix, 18% of the way from colM to colH, is done on display values and converted
      // afterwards; converting first would give a different colour.
      for (int i = 0; i < 3; ++i) rim[i] += linear(m[i] + (h[i] - m[i]) * 0.18) * sd * glow;
    }
    if (em > 0 && appears_index(params, "ember") <= 0) {
      const Rgb now = ember_colors(params, t)[0];
      for (int i = 0; i < 3; ++i) rim[i] += linear(now[i]) * em * 0.35;
    }
  } else if (sd > 0) {
    const Rgb h = r.look_color("stardust", "colH");
    const double bloom = r.look("stardust", "toneBloom");
    for (int i = 0; i < 3; ++i) tone[i] = linear(h[i]) * bloom * sd * 0.8;
  }
  blocks::Light l;
  // The first two values are half a texel of the light's own size, not the frame's. The last has a
  // floor, so it stays above 0 even when the threshold is 0.
  l.at = {0.5 / light.width, 0.5 / light.height, threshold, std::max(0.6 * threshold, 0.001)};
  l.rim = v4(rim);
  l.tone = v4(tone);
  return l;
}

blocks::Comp pack_comp(const params::Get& params, const blocks::Light& light, double t) {
  const Reader r(params);
  const double hue = r.num("hue");
  // The angle swings between -0.95 and 0 radians, starting at -0.475. With hue off it is 0, and
  // the matrix below becomes the identity.
  const double a = hue > 0.001 ? -0.95 * (0.5 + 0.5 * fdlibm::sin(t * hue * 2.2)) : 0.0;
  const double c = fdlibm::cos(a), s = fdlibm::sin(a);
  // Rows of the hue-rotation matrix; the block holds its columns.
  const double m[3][3] = {{0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928},
                          {0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283},
                          {0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072}};
  blocks::Comp k;
  k.hue0 = {m[0][0], m[1][0], m[2][0], 0};
  k.hue1 = {m[0][1], m[1][1], m[2][1], 0};
  k.hue2 = {m[0][2], m[1][2], m[2][2], 0};
  k.glow = {r.num("bloom"), 0, r.num("blend"), js::truthy(by_name(params, "showCutOut")) ? 1.0 : 0.0};
  // Takes the block from pack_light, so that must be packed first; a rim of all zeros switches the
  // rim term off.
  const bool rim = light.rim.x > 0 || light.rim.y > 0 || light.rim.z > 0;
  k.look = {r.num("burn"), js::truthy(by_name(params, "transparent")) ? 1.0 : 0.0, rim ? 0.72 : 0.0, 0};
  return k;
}

blocks::MixParams pack_mix(const params::Get& params, std::string_view look, int appears, Size size) {
  const double soft = js::number(lv(params, look, "soft"));
  blocks::MixParams p;
  p.mode = 0;
  p.opacity = 1;
  p.appears = appears;
  // NaN is handled apart because std::clamp would pass it through.
  p.softness = std::isnan(soft) ? 0 : std::clamp(soft, 0.0, 1.0);
  p.texel = {1.0 / size.width, 1.0 / size.height};
  return p;
}

}  // namespace qv::fx::spark_field
