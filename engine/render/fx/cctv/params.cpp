/*
 * Turns the node's parameters and loop clock into the host's HUD request and the uniform blocks of
 * the two passes. Numbers that cannot be read fall back to defaults, and the grade is clamped
 * last, after any animation. Call-outs are cut to the slots available before they are packed,
 * which keeps the packing inside its array.
 */
#include "render/fx/cctv/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::cctv {

using nlohmann::json;

namespace {

constexpr std::array<params::Key, 15> hud_keys{
    key("fontFamily"),   key("frameColor"),   key("showFrame"), key("showHeader"), key("showTimestamp"),
    key("showFolders"),  key("showWarning"),  key("cameraId"),  key("subjectLabel"), key("timestamp"),
    key("sceneId"),      key("autoDetectFace"), key("detectedFace"), key("detectedObjects"), key("callouts")};

using reading::finite_or;

double number_at(const params::Get& params, params::Key k, double fallback) {
  return finite_or(js::number(params.at(k)), fallback);
}

// The source cut to the box's aspect, about its centre.
callouts::Box cover_fit(callouts::Box s, const callouts::Box& box) {
  // Trims the longer side and keeps the centre. For a square box, a 200 by 100 source becomes 100
  // by 100 and moves 50 to the right. Both heights must be above zero.
  const double a = box.w / box.h;
  const double own = s.w / s.h;
  if (own > a) {
    const double w = s.h * a;
    s.x += (s.w - w) / 2;
    s.w = w;
  } else if (own < a) {
    const double h = s.w / a;
    s.y += (s.h - h) / 2;
    s.h = h;
  }
  return s;
}

}  // namespace

json hud_request(const params::Get& params, Size output) {
  double unit = js::number(params.at(key("__pixelScale")));
  // A missing, unreadable or zero scale counts as 1, since other code divides by the unit.
  if (unit == 0 || std::isnan(unit)) unit = 1;
  json values = json::object();
  for (params::Key k : hud_keys) {
    const json* v = params.at(k);
    // An absent parameter is sent as null, so the request has the same keys every time.
    values[std::string(k.name)] = v ? *v : json(nullptr);
  }
  return {{"kind", "cctv.hud"}, {"width", output.width}, {"height", output.height}, {"unit", unit}, {"params", values}};
}

CalloutSet pack_callouts(const params::Get& params, Size output) {
  const json* face = callouts::face_of(params.at(key("autoDetectFace")), params.at(key("detectedFace")));
  const auto resolved = callouts::resolve(callouts::entries_of(params.at(key("callouts"))), face, output.width,
                                          output.height);
  CalloutSet set;
  set.count = std::min(resolved.size(), max_callouts);
  for (size_t i = 0; i < set.count; ++i) set.slots[i] = {resolved[i].dst, cover_fit(resolved[i].src, resolved[i].dst)};
  return set;
}

Grade cctv_grade(const params::Get& params, const motion::LoopClock& loop) {
  Grade g;
  g.tint = number_at(params, key("monoTint"), 0.45);
  g.contrast = number_at(params, key("contrast"), 1.05);
  g.grain = number_at(params, key("grain"), 0.2);
  if (js::truthy(params.at(key("animate")))) {
    const double speed = std::max(number_at(params, key("animSpeed"), 1), 0.05);
    const double amount = std::clamp(number_at(params, key("animAmount"), 0.5), 0.0, 1.5);
    const auto w = motion::loop_wander(loop, speed, 83);
    g.contrast = g.contrast * (1 + w[3] * 0.04 * amount);
    // Tint moves both ways with its wander, while grain, for a wander of -1 to 1, is only ever
    // raised. At amount 0.5 the contrast strays by at most 2 percent for such a wander.
    g.tint = std::clamp(g.tint + w[1] * 0.1 * amount, 0.0, 1.0);
    g.grain = std::clamp(g.grain + (w[0] * 0.5 + 0.5) * 0.15 * amount, 0.0, 1.0);
  }
  g.tint = std::clamp(g.tint, 0.0, 1.0);
  g.contrast = std::clamp(g.contrast, 0.5, 2.0);
  g.grain = std::clamp(g.grain, 0.0, 1.0);
  return g;
}

double grain_frame(const motion::LoopClock& loop) {
  // The loop is cut into whole frames at 60 a second, at least one, so the remainder below is
  // defined. A period of 4 gives 240 frames; progress 1 wraps from 240 to 0, and the loop closes
  // without a jump.
  const double frames = std::max(1.0, std::floor(loop.period * 60 + 0.5));
  return std::fmod(std::floor(frames * loop.progress + 1e-7), frames);
}

double scanline_depth(double unit) {
  // Written as a negation so that NaN also takes the full depth.
  if (!(unit < 1)) return 1;
  // Averaging the sine of 1.5 * y / unit over one pixel shrinks it by sin(b) / b, where b is half
  // the phase step. Dividing by the value at unit 1 makes the depth meet 1 there. Unit 0.5 gives b
  // = 1.5 and 0.665 / 0.909, about 0.73.
  const double b = 0.75 / unit;
  const double s = b == 0 ? 1 : std::fabs(fdlibm::sin(b) / b);
  return std::clamp(s / (fdlibm::sin(0.75) / 0.75), 0.0, 1.0);
}

blocks::CctvCompose compose_block(const CalloutSet& set, Size output) {
  blocks::CctvCompose b{};
  b.size = {double(output.width), double(output.height), double(set.count), 0};
  for (size_t i = 0; i < set.count; ++i) {
    const Callout& c = set.slots[i];
    // Two vectors per call-out, box first and source area second; the compose pass reads them in
    // that order.
    b.callouts[2 * i] = {c.box.x, c.box.y, c.box.w, c.box.h};
    b.callouts[2 * i + 1] = {c.drawn.x, c.drawn.y, c.drawn.w, c.drawn.h};
  }
  return b;
}

blocks::CctvPost post_block(const Grade& grade, Size output, double frame, double unit, double depth,
                            bool moves_read_edges) {
  blocks::CctvPost b{};
  b.size = {double(output.width), double(output.height), frame, unit};
  b.grade = {grade.tint, grade.contrast, grade.grain, depth};
  b.flags = {moves_read_edges ? 1.0 : 0.0, 0, 0, 0};
  return b;
}

}  // namespace qv::fx::cctv
