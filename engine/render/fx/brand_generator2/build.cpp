/*
 * Turns the settings and the sheet frame into one flat list of drawing items, which build_array
 * then packs as floats. The anchor is settled first, then the chain or the rings are laid out
 * around a local origin, and the title block's items come last in sheet coordinates. The list
 * order matters: m marks where the construction ends and the title block starts, and both are cut
 * to the same limit.
 */
#include "render/fx/brand_generator2/build.h"

#include <cmath>
#include <numbers>
#include <string>

#include "render/fx/brand_generator2/keys.h"
#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "sound/jsmath/jsmath.h"

namespace qv::fx::brand_generator2 {

namespace {

// A missing or non-string value becomes empty text, which matches no mode: the anchor stays in the
// middle and no construction is drawn.
std::string string_of(const nlohmann::json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

struct Circle {
  double x, y, r;
};

}  // namespace

Construction brand2_build(const params::Get& values, const P2& p, const SheetFrame& sheet, double phase) {
  Construction out;
  const double S = sheet.S;
  const double u = sheet.u;
  out.anchor_x = sheet.ix + sheet.iw * 0.5;
  out.anchor_y = sheet.iy + sheet.ih * 0.5;
  const std::string anchor = string_of(at(values, "anchor"));
  if (anchor == "topLeft") {
    out.anchor_x = sheet.ix, out.anchor_y = sheet.iy;
  } else if (anchor == "topRight") {
    out.anchor_x = sheet.ix + sheet.iw, out.anchor_y = sheet.iy;
  } else if (anchor == "bottomLeft") {
    out.anchor_x = sheet.ix, out.anchor_y = sheet.iy + sheet.ih;
  } else if (anchor == "bottomRight") {
    out.anchor_x = sheet.ix + sheet.iw, out.anchor_y = sheet.iy + sheet.ih;
  } else if (anchor == "accent") {
    // The point stays at the sheet's middle; only the mode changes.
    out.anchor_mode = 1;
  }
  const bool turning = js::truthy(at(values, "animTurn"));
  const double turn = turning ? 2 * std::numbers::pi * phase * p.animStrength : 0;
  const std::string construct = string_of(at(values, "construct"));
  std::vector<BuildItem>& items = out.items;

  if (construct == "chain") {
    double r = p.chainRadius / 100 * S;
    const double heading = p.chainAngle * std::numbers::pi / 180;
    std::vector<Circle> circles;
    // Written as negations so that NaN gets through here; a NaN count then fails the loop test and
    // gives no circles.
    if (!(r < 2 * u) && !(p.chainCount <= 0)) {
      const double a = turn + heading;
      const double ca = fdlibm::cos(a), sa = fdlibm::sin(a);
      double cx = 0, cy = 0;
      while (static_cast<double>(circles.size()) < p.chainCount) {
        circles.push_back({cx, cy, r});
        cx = cx + ca * r;
        // The sine is negated because y grows downward, so a positive angle turns the heading
        // upward.
        cy = cy + -sa * r;
        r = r * p.chainStep;
        if (r < 2 * u) break;
      }
    }
    std::vector<BuildItem> leaders, dots;
    const bool with_dots = js::truthy(at(values, "chainDots"));
    const bool with_leaders = js::truthy(at(values, "chainLeaders"));
    const double dot_ink = p.leadMarks > 0 ? kInkAccent : kInkMarks;
    for (size_t i = 0; i + 1 < circles.size(); ++i) {
      const Circle c0 = circles[i], c1 = circles[i + 1];
      const double dx = c1.x - c0.x, dy = c1.y - c0.y;
      // A NaN centre has no usable crossings; its circle is still listed as a ring.
      if (std::isnan(dx) || std::isnan(dy)) continue;
      const double d = qvsound::jsmath::chrome::hypot({dx, dy});
      // The rims meet only if the circles are neither too far apart nor one inside the other; the
      // 0.01 floor keeps the divisions by d away from zero.
      if (!(c0.r + c1.r >= d && d > 0.01 && std::fabs(c0.r - c1.r) <= d)) continue;
      // Distance from c0 along the centre line to the chord through both crossings. For radii 10
      // and 8 with d = 10 it is (100 + 100 - 64) / 20 = 6.8, and h is about 7.33.
      const double a = (d * d + c0.r * c0.r - c1.r * c1.r) / (2 * d);
      // Clamped at 0, since rounding can push a near-touching pair slightly negative and the root
      // would be NaN.
      const double h = std::sqrt(js_max(0, c0.r * c0.r - a * a));
      const double mx = c0.x + a * dx / d, my = c0.y + a * dy / d;
      const double crossings[2][2] = {{mx + h * dy / d, my + h * -dx / d}, {mx + h * -dy / d, my + h * dx / d}};
      for (const auto& q : crossings) {
        if (with_dots) dots.push_back({q[0], q[1], u * p.chainDotSize, 0, kDot, 0.85, dot_ink, 5});
        if (with_leaders) {
          leaders.push_back({c0.x, c0.y, q[0], q[1], kSegment, 0.15, kInkLines, 5});
          leaders.push_back({c1.x, c1.y, q[0], q[1], kSegment, 0.15, kInkLines, 5});
        }
      }
    }
    // Leaders, then rings, then dots; a cut at the limit therefore loses dots first.
    items = leaders;
    for (const Circle& c : circles) items.push_back({c.x, c.y, c.r, 0, kRing, 0.26, kInkLines, 5});
    items.insert(items.end(), dots.begin(), dots.end());
  } else if (construct == "rings") {
    const double R = p.chainRadius / 100 * S;
    for (double k = 1; k <= p.chainCount; ++k) items.push_back({0, 0, k * R, 0, kRing, 0.22, kInkLines, 7});
    // Rings do not use the turn angle; their dashes slide instead, and animStrength does not scale
    // this.
    out.dash_offset = turning ? -32 * u * phase : 0;
  }
  // Cut before m is taken, so m never counts a dropped item. A construction that fills the list
  // leaves no room for the title block.
  if (items.size() > kMaxBuildItems) items.resize(kMaxBuildItems);
  out.m = items.size();

  if (string_of(at(values, "textLayout")) == "title" && sheet.has_block) {
    const double x = sheet.bx, y = sheet.by, w = sheet.bw, h = sheet.bh;
    items.push_back({x, y, w, h, kFilledRect, js::truthy(at(values, "paperOn")) ? 0.9 : 0.6, kInkPaper, 0});
    // Rounding and adding 0.5 puts the outline on pixel centres: x = 10.4 becomes 10.5.
    items.push_back({js_round(x) + 0.5, js_round(y) + 0.5, js_round(w), js_round(h), kOutlinedRect, 0.6, kInkLines, 0});
    const double U = S * p.typeSize / 100;
    const double A = 1.45 * U;
    // With S = 1080, typeSize 1.2 and y = 20.5, U is 12.96 and A is 18.792; the sum is about
    // 59.63, so the rule lies at 60.5.
    const double ry = js_round(((((y + 0.9 * U) + 0.6 * A) + 0.62 * A) + 0.35 * U));
    items.push_back({x, ry + 0.5, x + w, ry + 0.5, kSegment, 0.35, kInkLines, 0});
  }
  if (items.size() > kMaxBuildItems) items.resize(kMaxBuildItems);
  out.n = items.size();
  return out;
}

// The field order here is the buffer layout: x, y, a, b, then kind, alpha, ink, flags. A reader of
// the floats depends on it.
std::vector<float> build_array(const Construction& c) {
  std::vector<float> out;
  out.reserve(c.items.size() * 8);
  for (const BuildItem& i : c.items)
    for (double v : {i.x, i.y, i.a, i.b, i.kind, i.alpha, i.ink, i.flags}) out.push_back(static_cast<float>(v));
  return out;
}

}  // namespace qv::fx::brand_generator2
