/*
 * Places the sheet's text as single glyph runs: corner texts, the data line, the title block and
 * the ruler marks. push_run does the placing and returns the width, which the header layout uses
 * to step from one text to the next. measure_title_block and brand2_runs take their lines from
 * title_lines and share the same spacing factors, so a change to one must be made in the other or
 * the text leaves its block. Runs in the type face and runs in the label face go to separate lists
 * with separate glyph tables.
 */
#include "render/fx/brand_generator2/sheet_type.h"

#include <cmath>
#include <string>

#include "base/js_number_text.h"
#include "render/fx/brand_generator2/keys.h"
#include "render/fx/brand_generator2/text.h"
#include "render/js/js.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::brand_generator2 {

namespace {

// Anything but a string gives empty text, which matches no layout name.
std::string string_of(const nlohmann::json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// A corner key's text when it would stand on the sheet: truthy and not blank.
bool shown(const nlohmann::json* v) { return js::truthy(v) && !script::js_trim(js_string(*v)).empty(); }

Result<double> width_of(const Faces& faces, const std::string& face, std::u32string_view text, double size,
                        double tracking) {
  double width = 0;
  for (char32_t c : text) {
    auto a = faces.advance_of(face, c);
    if (!a.ok()) return a.error();
    // Tracking is added after every character, the last one too. Two characters of advance 0.5 at
    // tracking 0.1 and size 10 measure 12.
    width += (*a + tracking) * size;
  }
  return width;
}

}  // namespace

GlyphTable glyph_table(std::u32string_view chars) {
  GlyphTable t;
  double i = 0;
  // The value is the character's position in the list; a repeated character keeps its last
  // position.
  for (char32_t c : chars) t[c] = i++;
  return t;
}

Result<double> push_run(double x, double y, std::vector<GlyphRun>& runs, const GlyphTable& table, const Faces& faces,
                        const std::string& face, std::u32string_view text, double size, double alpha,
                        double tracking, Align align, Slots slots) {
  // The full width is needed before the first glyph, because right and centred text start to the
  // left of x. It also reports a missing advance before any run is added.
  auto width = width_of(faces, face, text, size, tracking);
  if (!width.ok()) return width.error();
  double start = align == kLeft ? x : align == kRight ? x - *width : x - *width * 0.5;
  double counter = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    const char32_t c = text[j];
    const auto found = table.find(c);
    const double glyph = found == table.end() ? -1 : found->second;
    // width_of has already read this advance without an error, so the result is used directly.
    const double advance = *faces.advance_of(face, c);
    double slot = -1;
    // Two windows of three characters get slots, numbered in one sequence. Ten characters with
    // windows at 0 and 7 give slots 0 to 5; where windows overlap, a character is still counted
    // once.
    if (slots.on && ((slots.first <= j && j < slots.first + 3) || (slots.second <= j && j < slots.second + 3)))
      slot = counter++;
    // A run's x is the middle of the glyph's advance, without the tracking. Spaces and characters
    // missing from the table add no run but still move `start`.
    if (c != U' ' && glyph >= 0) runs.push_back({start + size * advance * 0.5, y, glyph, size, alpha, 0, slot, 0});
    start += (advance + tracking) * size;
  }
  return *width;
}

std::vector<std::string> title_lines(const params::Get& values, const std::string& frame_text) {
  std::vector<std::string> lines;
  for (const char* key : {"topLeft", "topRight", "bottomLeft", "bottomRight"})
    if (shown(at(values, key))) lines.push_back(P2::case_of(values, at(values, key)));
  // The data line is always last and keeps its case; callers recognise it by that position.
  if (js::truthy(at(values, "dataLine"))) lines.push_back(frame_text);
  return lines;
}

Result<Block> measure_title_block(const params::Get& values, const P2& p, const Faces& faces, const SheetFrame& sheet,
                                  double m, const std::string& frame_text) {
  // typeSize is a percentage of S: 2 with S = 1000 gives 20.
  const double ts = p.typeSize / 100 * sheet.S;
  const std::vector<std::string> lines = title_lines(values, frame_text);
  const bool data = js::truthy(at(values, "dataLine"));
  const std::string type_face = text_or_undefined(at(values, "typeFace"));
  const std::string label_face = text_or_undefined(at(values, "labelFace"));
  double widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double size = i == 0 ? ts * 1.45 : ts;
    const bool data_line = data && i + 1 == lines.size();
    auto w = width_of(faces, data_line ? label_face : type_face, to_u32(lines[i]), size, p.typeTracking);
    if (!w.ok()) return w.error();
    widest = js_max(widest, *w);
  }
  const double n = static_cast<double>(lines.size());
  const double pad = js_max(0.9 * ts, 0.25 * m);
  // `pad` is the gap between the block and the edge of the inner area, while the 1.8 ts in `w` is
  // the padding inside, 0.9 ts on either side.
  const double w = 1.8 * ts + widest;
  // First line, inner padding, then 1.75 ts for each further line: with ts = 20 and three lines,
  // 34.8 + 36 + 70 = 140.8.
  const double h = ts * 1.45 * 1.2 + 1.8 * ts + (n - 1) * ts * 1.75;
  return Block{(m + sheet.iw) - w - pad, (m + sheet.ih) - h - pad, w, h};
}

Result<SheetRuns> brand2_runs(const params::Get& values, const P2& p, const Faces& faces, const SheetFrame& sheet,
                              double m, const Glyphs& glyphs) {
  SheetRuns out;
  const double S = sheet.S;
  const double ts = p.typeSize / 100 * S;
  const GlyphTable label_table = glyph_table(glyphs.label_chars);
  const GlyphTable type_table = glyph_table(glyphs.type_chars);
  const std::string type_face = text_or_undefined(at(values, "typeFace"));
  const std::string label_face = text_or_undefined(at(values, "labelFace"));
  const std::u32string data = to_u32(glyphs.frame_text);
  // The first and last three characters get slots. The size test keeps the unsigned subtraction
  // from wrapping on short text.
  const Slots data_slots{true, 0, data.size() >= 3 ? data.size() - 3 : 0};
  const bool data_on = js::truthy(at(values, "dataLine"));
  const double tracking = p.typeTracking;
  const auto type_run = [&](double x, double y, const std::string& text, double size, double alpha, Align align) {
    return push_run(x, y, out.type, type_table, faces, type_face, to_u32(text), size, alpha, tracking, align, {});
  };
  const auto data_run = [&](double x, double y, double size, double alpha, Align align) {
    return push_run(x, y, out.label, label_table, faces, label_face, data, size, alpha, tracking, align, data_slots);
  };
  const auto corner = [&](const char* key) { return P2::case_of(values, at(values, key)); };

  const std::string layout = string_of(at(values, "textLayout"));
  double top, bottom, left, right;
  // Text goes in the middle of the margin when the margin holds 2.4 ts, else inside the inner
  // area. With ts = 20, m = 60 gives top 30 and left 60, while m = 40 gives top 68 and left 64.
  if (2.4 * ts <= m) {
    top = m * 0.5, bottom = m + sheet.ih + m * 0.5, left = m, right = m + sheet.iw;
  } else {
    top = m + 1.4 * ts, bottom = (m + sheet.ih) - 1.4 * ts, left = m + 1.2 * ts, right = (m + sheet.iw) - 1.2 * ts;
  }
  if (layout == "corners") {
    QV_TRY(type_run(left, top, corner("topLeft"), ts, 0.9, kLeft));
    QV_TRY(type_run(right, top, corner("topRight"), ts, 0.9, kRight));
    QV_TRY(type_run(left, bottom, corner("bottomLeft"), ts, 0.9, kLeft));
    QV_TRY(type_run(right, bottom, corner("bottomRight"), ts, 0.9, kRight));
    if (data_on) QV_TRY(data_run(m + sheet.iw * 0.5, bottom, 0.85 * ts, 0.55, kCentre));
  } else if (layout == "header") {
    QV_TRY(type_run(left, top, corner("topLeft"), 1.25 * ts, 0.9, kLeft));
    double x = right;
    // Placed from the right edge leftwards, so the texts read topRight, bottomLeft, bottomRight.
    for (const char* key : {"bottomRight", "bottomLeft", "topRight"}) {
      const nlohmann::json* v = at(values, key);
      if (script::js_trim(text_or_undefined(v)).empty()) continue;
      auto w = type_run(x, top, corner(key), ts, 0.9, kRight);
      if (!w.ok()) return w.error();
      // The next text ends 2.2 ts left of this one: from 1000, a width of 100 at ts = 20 leaves x
      // = 856.
      x -= *w + 2.2 * ts;
    }
    if (data_on) QV_TRY(data_run(left, bottom, 0.85 * ts, 0.55, kLeft));
  } else if (layout == "title" && sheet.has_block) {
    const std::vector<std::string> lines = title_lines(values, glyphs.frame_text);
    const double pad = 0.9 * ts;
    const double x = sheet.bx + pad;
    double y = sheet.by + pad + ts * 1.45 * 0.6;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The step after the large first line is 0.87 ts + 1.35 ts, later ones are 1.75 ts. With ts
      // = 20 the lines sit 35.4, 79.8 and 114.8 below the block's top.
      if (i == 1) y = y + ts * 1.45 * 0.6 + 1.35 * ts;
      if (i > 1) y += 1.75 * ts;
      const double size = i == 0 ? 1.45 * ts : ts;
      if (data_on && i + 1 == lines.size()) {
        QV_TRY(data_run(x, y, size, i == 0 ? 1 : 0.55, kLeft));
      } else {
        QV_TRY(type_run(x, y, lines[i], size, i == 0 ? 1 : 0.85, kLeft));
      }
    }
  }

  if (js::truthy(at(values, "rulers"))) {
    const double cols = at_least_1(js_round(p.gridColumns));
    const double cw = sheet.iw / cols;
    // Picks the row count that brings cells closest to square: an area of 800 by 450 with 8
    // columns has cw = 100, 4.5 rounds to 5 rows, and rh is 90. The minimum of 1 prevents a
    // division by zero below.
    const double rows = at_least_1(js_round(sheet.ih / cw));
    const double rh = sheet.ih / rows;
    const double rs = js_max(7 * sheet.u, p.labelSize / 100 * S * 0.72);
    const double e = 0.009 * S;
    // Only inner grid lines are marked, so 8 columns give 01 to 07. A NaN column count fails the
    // comparison and draws none.
    for (double i = 1; i < cols && out.label.size() < kMaxRuns; ++i) {
      std::string number = js_number_string(i);
      if (number.size() < 2) number = "0" + number;
      QV_TRY(push_run(cw * i + m + 0.3 * rs, 0.66 * rs + 0.35 * e + m, out.label, label_table, faces, label_face,
                      to_u32(number), rs, 0.6, 0, kLeft, {}));
    }
    // Runs past the section's room are never drawn, so an endless ruler stops there.
    for (double j = 1; j < rows && out.label.size() < kMaxRuns; ++j) {
      // Letters start at A and wrap after Z: j = 27 gives A again.
      const std::u32string letter(1, static_cast<char32_t>(65 + std::fmod(j - 1, 26)));
      QV_TRY(push_run(0.45 * e + m, rh * j + m + 0.3 * rs + 0.66 * rs, out.label, label_table, faces, label_face,
                      letter, rs, 0.6, 0, kLeft, {}));
    }
  }
  return out;
}

}  // namespace qv::fx::brand_generator2
