/*
 * Turns a request into the picture bytes of the HUD overlay. The entry point wraps the drawing in
 * a try block, so that exceptions come back as error results. The drawing reads its settings
 * leniently, then paints on one canvas in a fixed order: frame, texts, optional signs, call-outs,
 * crosshair. The order matters because a call-out erases a box out of what is already there.
 * Canvas state carries over from step to step, so the steps that change alignment, alpha or
 * composite mode put it back.
 */
#include "plugin/pictures/cctv_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <string_view>

#include "plugin/canvas/canvas.h"
#include "plugin/fonts/font_spec.h"
#include "plugin/pictures/pictures.h"
#include "render/js/js.h"
#include "render/shared/callouts/callouts.h"
#include "render/shared/script_text/script_text.h"

namespace qv::pictures::cctv {

namespace {

using nlohmann::json;

constexpr std::string_view kFrameColor = "#3973ff";
constexpr std::string_view kFontFamily = "\"Helvetica Neue\", Arial, sans-serif";

// Lets lookups be chained without checks: a null pointer, a non-object and an absent name all give
// nullptr. A member that is present but null gives a pointer to that JSON null.
const json* member(const json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// A non-negative whole JSON number written without fraction or exponent.
std::optional<uint32_t> whole(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return static_cast<uint32_t>(v->get<uint64_t>());
  // A number stored from a signed C++ int has the signed type even when positive, so it needs its
  // own branch. 16.0 is a floating-point value and passes neither.
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint32_t>(v->get<int64_t>());
  return std::nullopt;
}

// Settings tested with this are on by default: absent, null and 0 leave them on, and a literal
// false turns them off.
bool off(const json* v) { return v && v->is_boolean() && !v->get<bool>(); }

// An empty array yields a text, "", so it does not take the fallback.
std::string text_or(const json* v, std::string_view fallback) {
  auto t = truthy_text(v);
  return t ? *t : std::string(fallback);
}

double number_or_nan(const json* v) {
  return v && v->is_number() ? v->get<double>() : std::numeric_limits<double>::quiet_NaN();
}

std::string hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string upper_tail(std::string s, size_t n) {
  s = s.substr(s.size() - std::min(n, s.size()));
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// The generated code of a call-out: from its destination and its index.
std::string generated_label(const callouts::Resolved& r) {
  // Worked example: destination (0.5, 0.5) gives floor(999.5) = 999 = 0x3e7, index 0 gives 17 =
  // 0x11, and the label is "#3E71119".
  const double sum = callouts::coerce_flat(member(r.entry, "dstX")) + callouts::coerce_flat(member(r.entry, "dstY"));
  double f = std::floor(sum * 999 + 0.5);
  constexpr double lo = -9223372036854775808.0;
  int64_t n;
  // Clamped before the cast, since casting a double outside the int64 range is undefined. The test
  // is written as a negation so that NaN ends here too.
  if (!(f > lo)) n = std::numeric_limits<int64_t>::min();
  else if (f >= -lo) n = std::numeric_limits<int64_t>::max();
  else n = static_cast<int64_t>(f);
  // Negated as unsigned, because the lowest int64 has no positive counterpart.
  const uint64_t mag = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string h = (n < 0 ? "-" : "") + hex(mag);
  // The two zeros pad short codes: 5 becomes "005". Longer ones keep their last three characters,
  // and a minus sign counts as one of them.
  const std::string a = upper_tail("00" + h, 3);
  const std::string b = upper_tail("00" + hex(uint64_t{r.index} * 99 + 17), 2);
  return "#" + a + b + "19";
}

// The best detected object over the source box; nothing below 0.15.
const json* best_object(const json* objects, const callouts::Box& s) {
  if (!objects || !objects->is_array()) return nullptr;
  const json* taken = nullptr;
  double best = 0;
  for (const json& o : *objects) {
    const double x = number_or_nan(member(&o, "x")), y = number_or_nan(member(&o, "y"));
    const double w = number_or_nan(member(&o, "w")), h = number_or_nan(member(&o, "h"));
    // std::max and std::min give results that depend on argument order when one side is NaN, so
    // the source box's edge is kept explicitly. An object with a width but no "x" thus counts as
    // spanning the box's whole width.
    auto hi = [](double edge, double v) { return std::isnan(v) ? edge : std::max(edge, v); };
    auto lo = [](double edge, double v) { return std::isnan(v) ? edge : std::min(edge, v); };
    const double ix1 = hi(s.x, x), iy1 = hi(s.y, y);
    const double ix2 = lo(s.x + s.w, x + w), iy2 = lo(s.y + s.h, y + h);
    if (!(ix1 < ix2 && iy1 < iy2)) continue;
    const double inter = (ix2 - ix1) * (iy2 - iy1);
    const double area = w * h;
    const double uni = s.w * s.h + area - inter;
    const double iou = uni > 0 ? inter / uni : 0;
    // Intersection over union is low for a small object in a big box, so the share of the object
    // that lies inside counts too, at 0.6. An object of a sixteenth of the box's area, wholly
    // inside, scores 0.0625 by the first and 0.6 by the second. A missing size makes the area NaN,
    // which turns both into 0 and drops the object.
    const double cover = area > 0 ? inter / area * 0.6 : 0;
    const double score = std::max(iou, cover);
    // Both comparisons are strict: a score of exactly 0.15 is refused, and on a tie the earlier
    // object stays.
    if (score > 0.15 && (!taken || score > best)) {
      taken = &o;
      best = score;
    }
  }
  return taken;
}

}  // namespace

// Objects are matched in fractions of the picture, not in pixels. If the best object has no usable
// label, the next best is not tried and the generated code is used.
std::string callout_label(const callouts::Resolved& r, const json* objects) {
  if (auto own = truthy_text(member(r.entry, "label"))) return *own;
  if (r.face) return "FACE";
  if (objects && objects->is_array() && !objects->empty())
    if (const json* o = best_object(objects, r.src_fraction))
      if (auto t = truthy_text(member(o, "label"))) return *t;
  return generated_label(r);
}

namespace {

Result<std::string> draw(const json& request) {
  const auto width = whole(member(&request, "width"));
  if (!width) return make_error(ErrorKind::invalid, "cctv.hud: a width");
  const auto height = whole(member(&request, "height"));
  if (!height) return make_error(ErrorKind::invalid, "cctv.hud: a height");
  const json* unit_value = member(&request, "unit");
  const double u = unit_value && unit_value->is_number() ? unit_value->get<double>() : 1.0;
  const json* p = member(&request, "params");
  if (p && !p->is_object()) p = nullptr;

  auto made = canvas::Canvas::create(*width, *height);
  if (!made.ok()) return made.error();
  canvas::Canvas& cv = *made;
  // Many sizes below take the larger of a unit-based minimum and a share of the shorter side m. At
  // unit 1 the pad stays 12 until m passes 300, where 0.04 * m takes over.
  const double W = *width, H = *height, m = std::min(W, H);
  const canvas::Color frame = canvas::css_color(text_or(member(p, "frameColor"), kFrameColor));
  const std::string family = text_or(member(p, "fontFamily"), kFontFamily);
  const std::string camera = text_or(member(p, "cameraId"), "CCTV 01");
  const std::string subject = text_or(member(p, "subjectLabel"), "FEMALE MUSE");
  const std::string stamp = text_or(member(p, "timestamp"), "13:01:49");
  const std::string scene = text_or(member(p, "sceneId"), "05/20");

  const double pad = std::max(12 * u, 0.04 * m);
  const double hs = std::max(8 * u, 0.025 * m), fs = std::max(6 * u, 0.018 * m);
  cv.clear_rect(0, 0, W, H);
  cv.save();

  const bool show_frame = !off(member(p, "showFrame"));
  if (show_frame) {
    const double arm = std::max(6 * u, 0.018 * m);
    cv.stroke_color = frame;
    cv.set_line_width(std::max(u, 0.003 * m));
    cv.stroke_rect(pad, pad, W - 2 * pad, H - 2 * pad);
    cv.set_line_width(std::max(2 * u, 0.005 * m));
    cv.begin_path();
    const double corners[4][6] = {
        {pad, pad + arm, pad, pad, pad + arm, pad},
        {W - pad - arm, pad, W - pad, pad, W - pad, pad + arm},
        {pad, H - pad - arm, pad, H - pad, pad + arm, H - pad},
        {W - pad - arm, H - pad, W - pad, H - pad, W - pad, H - pad - arm},
    };
    for (const auto& c : corners) {
      cv.move_to(c[0], c[1]);
      cv.line_to(c[2], c[3]);
      cv.line_to(c[4], c[5]);
    }
    cv.stroke();
  }

  cv.fill_color = canvas::css_color("#ffffff");
  cv.set_canvas_font("bold", family, hs);
  cv.text_baseline = 1;
  const double left = pad + 8 * u, right = W - pad - 8 * u;
  const double row1 = pad + 6 * u, row2 = pad + 6 * u + hs + 2 * u;
  if (!off(member(p, "showHeader"))) {
    QV_TRY(cv.fill_words_max(camera, left, row1, std::nullopt));
    QV_TRY(cv.fill_words_max(subject, left, row2, std::nullopt));
  }
  if (!off(member(p, "showTimestamp"))) {
    cv.text_align = 1;
    QV_TRY(cv.fill_words_max(stamp, right, row1, std::nullopt));
    QV_TRY(cv.fill_words_max("SCENE " + scene, right, row2, std::nullopt));
    cv.text_align = 0;
  }
  cv.set_canvas_font("bold", family, fs);
  cv.text_baseline = 5;
  // At 100 x 80 and unit 1, yb is 80 - 12 - 6 = 62 and the two lines above it sit at 55 and 48. No
  // setting hides this footer.
  const double yb = H - pad - 6 * u;
  QV_TRY(cv.fill_words_max("DATA UPDATE", left, yb - 2 * fs - 2 * u, std::nullopt));
  QV_TRY(cv.fill_words_max(subject, left, yb - fs - u, std::nullopt));
  QV_TRY(cv.fill_words_max("22 SEPTEMBER", left, yb, std::nullopt));
  cv.text_align = 1;
  QV_TRY(cv.fill_words_max("CCTV-OVERLAY", right, yb, std::nullopt));
  cv.text_align = 0;
  cv.text_baseline = 0;

  // Unlike the frame, header and timestamp, the warning and the folders are left out unless their
  // setting is truthy.
  if (js::truthy(member(p, "showWarning"))) {
    const double s = 0.04 * m, cx = W - pad - 0.1 * m, top = pad + 0.12 * m;
    cv.fill_color = canvas::css_color("#f4c93a");
    cv.begin_path();
    cv.move_to(cx, top - s);
    cv.line_to(cx + s, top + 0.8 * s);
    cv.line_to(cx - s, top + 0.8 * s);
    cv.close_path();
    cv.fill();
    cv.fill_color = canvas::css_color("#000000");
    cv.set_canvas_font("bold", "sans-serif", 1.2 * s);
    cv.text_align = 2;
    cv.text_baseline = 3;
    QV_TRY(cv.fill_words_max("!", cx, top + 0.2 * s, std::nullopt));
    cv.text_align = 0;
    cv.text_baseline = 0;
  }

  if (js::truthy(member(p, "showFolders"))) {
    const double s = 0.05 * m, s2 = 0.85 * s;
    const double folders[2][4] = {
        {0.06 * W - 1.6 * s / 2, 0.3 * H - 1.2 * s / 2, 1.6 * s, 1.2 * s},
        {0.08 * W - 1.6 * s2 / 2, 0.62 * H - 1.2 * s2 / 2, 1.6 * s2, 1.2 * s2},
    };
    for (const auto& f : folders) {
      const double x = f[0], y = f[1], fw = f[2], fh = f[3];
      cv.fill_color = canvas::css_color("#f4c93a");
      cv.fill_rect(x, y, 0.45 * fw, 0.18 * fh);
      cv.fill_rect(x, y + 0.1 * fh, fw, 0.78 * fh);
      cv.fill_color = canvas::css_color("#bd9a23");
      cv.fill_rect(x, y + 0.1 * fh, fw, 2 * u);
      cv.stroke_color = canvas::css_color("#000000");
      cv.set_line_width(1.5 * u);
      cv.stroke_rect(x, y + 0.1 * fh, fw, 0.78 * fh);
      cv.stroke_rect(x, y, 0.45 * fw, 0.18 * fh);
    }
  }

  // Set after the folders, which use a width of their own, and left unchanged throughout the loop.
  cv.set_line_width(std::max(u, 0.0035 * m));
  const json* face = callouts::face_of(member(p, "autoDetectFace"), member(p, "detectedFace"));
  const json* objects = member(p, "detectedObjects");
  // Drawn in list order, so a later destination box can erase parts of an earlier call-out.
  // generated_label reads the destination with coerce_flat as well, so box and code agree on odd
  // values.
  for (const callouts::Resolved& r : callouts::resolve(callouts::entries_of(member(p, "callouts")), face, W, H,
                                                         callouts::coerce_flat)) {
    const callouts::Box& s = r.src;
    const callouts::Box& d = r.dst;
    cv.stroke_color = frame;
    cv.stroke_rect(s.x, s.y, s.w, s.h);
    cv.begin_path();
    // The leader joins the sides that face each other. A source from x = 10 to 30 and a
    // destination from 50 to 80 have centres 20 and 65, so the line runs from x = 30 to x = 50.
    // Equal centres take the other branch.
    if (s.x + s.w / 2 < d.x + d.w / 2) {
      cv.move_to(s.x + s.w, s.y + s.h / 2);
      cv.line_to(d.x, d.y + d.h / 2);
    } else {
      cv.move_to(s.x, s.y + s.h / 2);
      cv.line_to(d.x + d.w, d.y + d.h / 2);
    }
    cv.stroke();
    // This mode removes what lies under the fill in proportion to the fill's alpha, so the colour
    // must be opaque and its hue does not matter. It has to come before the box's frame, which
    // would otherwise lose its inner half.
    cv.composite = canvas::kDstOut;
    cv.fill_color = canvas::css_color("#000000");
    cv.fill_rect(d.x, d.y, d.w, d.h);
    cv.composite = canvas::kSrcOver;
    cv.stroke_color = frame;
    cv.stroke_rect(d.x, d.y, d.w, d.h);
    const std::string label = callout_label(r, objects);
    const double lh = std::max(10 * u, 0.1 * d.h);
    // The font must be set before measuring, as the plate's width comes from the text. The 8 * u
    // added to it is a margin of 4 * u on both sides.
    cv.set_canvas_font("bold", family, std::max(7 * u, 0.75 * lh));
    auto measured = cv.measure_words(label);
    if (!measured.ok()) return measured.error();
    cv.fill_color = frame;
    cv.fill_rect(d.x, d.y - lh, measured->width + 8 * u, lh);
    cv.fill_color = canvas::css_color("#ffffff");
    cv.text_baseline = 3;
    QV_TRY(cv.fill_words_max(label, d.x + 4 * u, d.y - lh / 2, std::nullopt));
    cv.text_baseline = 0;
  }

  if (show_frame) {
    // Drawn after the call-outs so that no destination box cuts into it.
    const double a = 0.015 * m;
    cv.stroke_color = frame;
    cv.global_alpha = 0.5;
    cv.set_line_width(u);
    cv.begin_path();
    cv.move_to(W / 2 - a, H / 2);
    cv.line_to(W / 2 + a, H / 2);
    cv.move_to(W / 2, H / 2 - a);
    cv.line_to(W / 2, H / 2 + a);
    cv.stroke();
    cv.global_alpha = 1;
  }
  cv.restore();

  auto pixels = cv.get_image_data();
  if (!pixels.ok()) return pixels.error();
  // A view of the pixel buffer, which has to stay alive until host_part has built its bytes.
  const std::string_view texels(reinterpret_cast<const char*>(pixels->data()), pixels->size());
  return host_part("cctv.hud", *width, *height, "rgba8unorm", json::object(), texels);
}

}  // namespace

std::optional<std::string> truthy_text(const json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? std::optional<std::string>("true") : std::nullopt;
  if (v->is_number()) {
    const double d = v->get<double>();
    if (d == 0 || d != d) return std::nullopt;
    return script::js_string(v);
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  }
  if (v->is_array()) {
    std::string out;
    for (size_t i = 0; i < v->size(); ++i) {
      if (i) out += ',';
      out += truthy_text(&(*v)[i]).value_or("");
    }
    return out;
  }
  return "[object Object]";
}

Result<std::string> hud(const json& request) {
  // std::bad_alloc derives from std::exception, so its handler has to come first.
  try {
    return draw(request);
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::internal, "cctv.hud: out of memory");
  } catch (const std::exception& e) {
    return make_error(ErrorKind::internal, std::string("cctv.hud: ") + e.what());
  }
}

}  // namespace qv::pictures::cctv
