// Text on the canvas: font choice (live font or outline pen), metrics and
// one-line drawing.
#include <cairo.h>

#include <cmath>

#include "plugin/canvas/canvas.h"

namespace qv::canvas {
namespace {

// Used when an outline name has no font behind it, and when the chosen outline font does not cover
// a text.
constexpr std::string_view kMonospaceFallback = "ui-monospace, SFMono-Regular, Consolas, monospace";

float round_half_away(float v) { return std::round(v); }

// Accepts "own-" followed by exactly 64 hex digits, 68 characters in total. The cast matters
// because isxdigit is undefined for negative char values.
bool is_hex64_own(std::string_view f) {
  if (f.size() != 68 || f.substr(0, 4) != "own-") return false;
  for (char c : f.substr(4)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Result<void> font_fault() { return make_error(ErrorKind::internal, "a canvas font"); }

}  // namespace

// Sets the live font and the CSS text that describes it. A weight that is neither a keyword nor a
// number stays at 400.
void Canvas::set_stack_font(std::string_view weight_text, std::string_view families, double size) {
  float weight = 400;
  if (weight_text.empty() || weight_text == "normal") {
    weight = 400;
  } else if (weight_text == "bold") {
    weight = 700;
  } else if (auto n = read_float(weight_text)) {
    weight = static_cast<float>(*n);
  }
  std::vector<std::string> names = split_families(families);
  float f = font_size_of(size);
  // Keeps the existing LiveFont when nothing that shapes it has changed. font_text_ then keeps its
  // earlier spelling too, for example "400 20px Inter" after a call with "normal". The comparison
  // must come before names is moved into the spec.
  if (live_font_ && live_font_->weight() == weight && live_font_->size() == f && !live_font_->italic() &&
      live_font_->families() == names) {
    return;
  }
  std::string text;
  if (!weight_text.empty()) {
    text += weight_text;
    text += ' ';
  }
  text += shortest_decimal(size);
  text += "px ";
  text += families;
  font_text_ = std::move(text);
  FontSpec spec;
  spec.families = std::move(names);
  spec.weight = weight;
  spec.size = f;
  spec.italic = false;
  live_font_.emplace(spec);
}

// Picks between the two ways of drawing text. With an outline font found, the live font is left
// alone; in the other cases the pen is dropped, so that pen_for sends text to the live font.
void Canvas::set_canvas_font(std::string_view weight_text, std::string_view family, double size) {
  if (outlines::is_slug(family) || is_hex64_own(family)) {
    if (const outlines::OutlineFont* font = outlines::font(family)) {
      double weight = 400;
      if (weight_text == "bold") {
        // Zero, NaN and unreadable weights leave the pen at 400.
        weight = 700;
      } else if (auto n = read_float(trim_space(weight_text)); n && *n != 0 && !std::isnan(*n)) {
        weight = *n;
      }
      outline_pen_ = OutlinePen{std::string(weight_text), font, size, weight};
      return;
    }
    // The name had the form of an outline font but none was found, so it is not tried as a CSS
    // family.
    outline_pen_.reset();
    set_stack_font(weight_text, kMonospaceFallback, size);
    return;
  }
  outline_pen_.reset();
  set_stack_font(weight_text, family, size);
}

// Gives the pen only if its font covers the whole text, so a line is never split between the two
// kinds of font. Otherwise it switches the live font to monospace at the pen's weight and size,
// but keeps outline_pen_, so the next covered text uses the pen again.
std::optional<OutlinePen> Canvas::pen_for(std::string_view text) {
  if (!outline_pen_) return std::nullopt;
  if (outline_pen_->font->covers(text)) return outline_pen_;
  OutlinePen pen = *outline_pen_;
  set_stack_font(pen.weight_text, kMonospaceFallback, pen.size);
  return std::nullopt;
}

// Builds the font from font_text_ on first use. The pointer refers to live_font_ itself, so it
// must not be kept across a font change.
Result<const LiveFont*> Canvas::live_font() {
  if (!live_font_) {
    auto spec = parse_font(font_text_);
    if (!spec) return make_error(ErrorKind::internal, "a canvas font");
    live_font_.emplace(*spec);
  }
  return &*live_font_;
}

Result<std::pair<float, float>> Canvas::font_extent() {
  auto lf = live_font();
  if (!lf) return lf.error();
  const LiveFont& font = **lf;
  auto face = font.typeface_for(32);
  if (!face) return std::pair<float, float>{0, 0};
  FontMetrics m = face->typeface->metrics(font.size());
  // Font metrics count upward distances as negative, hence the sign change for the ascent.
  float ascent = round_half_away(-m.ascent), descent = round_half_away(m.descent);
  const std::string& family = face->typeface->family_name();
  // Exact names only, so "Times New Roman" is left out. With ascent 15 and descent 5 the ascent
  // grows by floor(20 * 0.15 + 0.5) = 3 to 18, and the descent stays.
  if (family == "Helvetica" || family == "Courier" || family == "Times") {
    ascent += std::floor((ascent + descent) * 0.15f + 0.5f);
  }
  return std::pair<float, float>{ascent, descent};
}

// Splits the em size into ascent and descent that add up to it, in steps of 1/64 pixel. The ratio
// comes from the OS/2 table, else from font_extent, else it is half and half. At size 20 with
// typographic values 800 and -200, the result is 16 and 4.
Result<std::pair<float, float>> Canvas::normalized_typo() {
  auto lf = live_font();
  if (!lf) return lf.error();
  float h = (*lf)->size();
  float e = round_half_away(h * 64) / 64;
  if (auto face = (*lf)->typeface_for(32)) {
    if (auto os2 = face->typeface->table(tag('O', 'S', '/', '2')); os2 && os2->size() >= 72) {
      // Font tables are big-endian. The cast to int16_t restores the sign, which the usually
      // negative descender at byte 70 needs; 72 bytes are enough to read both values.
      auto s16 = [&](size_t at) { return static_cast<int16_t>(((*os2)[at] << 8) | (*os2)[at + 1]); };
      float a = s16(68), d = s16(70);
      float H = a - d;
      if (H > 0 && a >= 0 && a <= H) {
        float A = round_half_away(a * h / H * 64) / 64;
        return std::pair<float, float>{A, e - A};
      }
    }
  }
  auto ext = font_extent();
  if (!ext) return ext.error();
  auto [ascent, descent] = *ext;
  float H = ascent + descent;
  if (H > 0 && ascent >= 0 && ascent <= H) {
    float A = round_half_away(ascent * h / H * 64) / 64;
    return std::pair<float, float>{A, e - A};
  }
  float B = std::floor(e * 64 * 0.5f) / 64;
  return std::pair<float, float>{e - B, B};
}

// Distance to move down from the given y to the alphabetic baseline. With a normalised split of 16
// and 4, top gives 16, middle 6 and bottom -4. Metrics that fail count as no shift.
float Canvas::live_shift(const LiveFont&) {
  switch (text_baseline) {
    case 1: return normalized_typo().ok() ? normalized_typo()->first : 0;
    case 2: return font_extent().ok() ? font_extent()->first * 80 / 100 : 0;
    case 3: {
      auto t = normalized_typo();
      return t ? (t->first - t->second) * 0.5f : 0;
    }
    case 4: return font_extent().ok() ? -font_extent()->second : 0;
    case 5: return normalized_typo().ok() ? -normalized_typo()->second : 0;
    default: return 0;
  }
}

Result<TextMetrics> Canvas::measure_words(std::string_view text) {
  // pen_for comes first because it may replace the live font that measure_live then reads.
  if (auto pen = pen_for(text)) return measure_pen(text, *pen);
  return measure_live(text);
}

Result<TextMetrics> Canvas::measure_live(std::string_view text) {
  auto lf = live_font();
  if (!lf) return lf.error();
  ShapedText shaped = (*lf)->shape(text, direction);
  auto ext = font_extent();
  if (!ext) return ext.error();
  auto [ascent, descent] = *ext;
  float shift = live_shift(**lf);
  bool any = false;
  PathBounds ink;
  for (const ShapedRun& run : shaped.runs) {
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
      PathBounds b = run.font.typeface->glyph_path(run.glyphs[i], run.font.size, run.font.embolden).bounds();
      // Spaces have no outline and must not pull the ink box towards their position.
      if (b.empty()) continue;
      float x = run.positions[2 * i], y = run.positions[2 * i + 1];
      b = {b.left + x, b.top + y, b.right + x, b.bottom + y};
      if (!any) {
        ink = b;
        any = true;
      } else {
        ink = {std::min(ink.left, b.left), std::min(ink.top, b.top), std::max(ink.right, b.right),
               std::max(ink.bottom, b.bottom)};
      }
    }
  }
  double W = shaped.width;
  // Distance from the text's left edge to its anchor. Centred text 100 wide with ink from 2 to 97
  // has d = 50, so ink_left is 48 and ink_right is 47.
  double d = text_align == 1 ? W : text_align == 2 ? 0.5 * W : 0;
  TextMetrics m;
  m.width = W;
  m.font_ascent = ascent - shift;
  m.font_descent = descent + shift;
  m.ink_left = d - ink.left;
  m.ink_right = ink.right - d;
  m.ink_ascent = -ink.top - shift;
  m.ink_descent = ink.bottom + shift;
  return m;
}

Result<TextMetrics> Canvas::measure_pen(std::string_view text, const OutlinePen& pen) {
  double s = pen.size;
  double W = pen.font->text_width(text) * s;
  double d = text_align == 1 ? W : text_align == 2 ? 0.5 * W : 0;
  TextMetrics m;
  m.width = W;
  // The outline font's figures are for size 1, so each is multiplied by the size. The descender is
  // negative below the baseline.
  m.font_ascent = pen.font->ascender * s;
  m.font_descent = -pen.font->descender * s;
  if (auto b = pen.font->text_bounds(text)) {
    m.ink_left = d - b->min_x * s;
    m.ink_right = b->max_x * s - d;
    m.ink_ascent = -b->min_y * s;
    m.ink_descent = b->max_y * s;
  }
  return m;
}

Result<void> Canvas::fill_words_max(std::string_view text, double x, double y, std::optional<double> max_width) {
  // The same choice as in measure_words, so a text is drawn with the kind of font it was measured
  // with.
  if (auto pen = pen_for(text)) {
    fill_pen(text, x, y, max_width, *pen);
    return {};
  }
  return fill_live(text, x, y, max_width);
}

void Canvas::draw_glyphs(const ShapedRun& run, float x, float y, const Paint& p) {
  const Matrix& m = transform_;
  // With no rotation or skew, x and y can be snapped separately; a and d must be nonzero because
  // the snapped point is divided by them.
  bool axis_aligned = m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0;
  for (size_t i = 0; i < run.glyphs.size(); ++i) {
    Path glyph = run.font.typeface->glyph_path(run.glyphs[i], run.font.size, run.font.embolden);
    if (glyph.empty()) continue;
    float gx = x + run.positions[2 * i], gy = y + run.positions[2 * i + 1];
    if (axis_aligned) {
      // Glyph origins land on quarter pixels across and whole pixels down,
      // as a glyph cache with horizontal subpixel positioning places them.
      float dx = m.a * gx + m.e, dy = m.d * gy + m.f;
      // For example, dx = 10.3 becomes floor(10.425 * 4) / 4 = 10.25, and dy = 7.5 becomes 8.
      float qx = std::floor((dx + 0.125f) * 4) / 4, qy = std::floor(dy + 0.5f);
      if (std::isfinite(qx) && std::isfinite(qy)) {
        // Taken back through the transform, because draw_path applies it again.
        gx = (qx - m.e) / m.a;
        gy = (qy - m.f) / m.d;
      }
    }
    Path placed;
    placed.append(glyph, 1, 1, gx, gy);
    draw_path(placed, p, transform_);
  }
}

Result<void> Canvas::fill_live(std::string_view text, double x, double y, std::optional<double> max_width) {
  auto lf = live_font();
  if (!lf) return font_fault();
  ShapedText shaped = (*lf)->shape(text, direction);
  float shift = live_shift(**lf);
  double W = shaped.width;
  double yy = y + shift;
  bool condense = max_width && W > *max_width;
  double used = condense ? *max_width : W;
  // Alignment uses the condensed width: text 200 wide with a maximum of 100, centred on x = 300,
  // starts at 250.
  double xx = text_align == 1 ? x - used : text_align == 2 ? x - used * 0.5 : x;
  if (condense) {
    save();
    if (std::isfinite(xx) && std::isfinite(yy) && !(xx == 0 && yy == 0)) {
      translate(static_cast<float>(xx), static_cast<float>(yy));
    }
    // The translation now holds the start point, so the glyphs are drawn from the origin and the
    // horizontal scale squeezes the text without moving its start.
    xx = yy = 0;
    if (W > 0) {
      float k = static_cast<float>(*max_width) / static_cast<float>(W);
      if (std::isfinite(k) && k != 1) scale(k, 1);
    } else {
      scale(0, 1);
    }
  }
  Paint p = paint(fill_color, false);
  for (const ShapedRun& run : shaped.runs) {
    if (!run.glyphs.empty()) draw_glyphs(run, static_cast<float>(xx), static_cast<float>(yy), p);
  }
  if (condense) restore();
  return {};
}

void Canvas::fill_pen(std::string_view text, double x, double y, std::optional<double> max_width,
                      const OutlinePen& pen) {
  const outlines::OutlineFont& font = *pen.font;
  double s = pen.size, w = pen.weight;
  double W = font.text_width(text) * s;
  // A NaN maximum compares false and leaves the text at full width.
  double sx = max_width && *max_width < W ? *max_width / W : 1;
  double a = text_align == 1 ? 1 : text_align == 2 ? 0.5 : 0;
  double shift = 0;
  switch (text_baseline) {
    case 1: case 2: shift = font.ascender * s; break;
    case 3: shift = (font.ascender + font.descender) * 0.5 * s; break;
    case 4: case 5: shift = font.descender * s; break;
    default: break;
  }
  double x0 = x - W * sx * a, y0 = y + shift;
  save();
  // Weights above 400 are imitated by stroking the outline. The width is a fraction of the em,
  // since s scales it later: 700 gives 300 / 500 * 0.03 = 0.018, or 0.36 pixels at size 20. The
  // outer save and restore undo the stroke settings.
  double e = w > 400 ? (w - 400) / 500 * 0.03 : 0;
  if (e != 0) {
    stroke_color = fill_color;
    line_join = 1;
    set_line_width(e);
  }
  if (std::isfinite(x0) && std::isfinite(y0) && !(x0 == 0 && y0 == 0)) {
    translate(static_cast<float>(x0), static_cast<float>(y0));
  }
  if (std::isfinite(sx) && sx != 1) scale(static_cast<float>(sx), 1);
  double p = 0;
  for (auto c : outlines::characters(text)) {
    if (auto path = font.path(c)) {
      // Each character starts again from the line's origin; without this pair the offsets and
      // scales would pile up.
      save();
      // Moves before scaling, because p is already multiplied by the size.
      if (std::isfinite(p) && p != 0) translate(static_cast<float>(p), 0);
      if (std::isfinite(s) && s != 1) scale(static_cast<float>(s), static_cast<float>(s));
      draw_path(*path, paint(fill_color, false), transform_);
      if (e != 0) draw_path(*path, paint(stroke_color, true), transform_);
      restore();
    }
    // Outside the branch, so a character without a path still takes up its width.
    p += font.advance(c) * s;
  }
  restore();
}

}  // namespace qv::canvas
