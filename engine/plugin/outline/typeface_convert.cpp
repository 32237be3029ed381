// Build tool: turns a font file into an outline set, a typeface JSON document
// compressed with raw DEFLATE.
//   typeface_convert FONT OUT.deflate
// Coordinates are font units scaled so that one em is 1000 / 0.72 units
// ("resolution" 1000), rounded to whole numbers, y up. The glyph set is
// printable ASCII, Latin-1 and common punctuation, as far as the font has it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Collects the outline text of one glyph. FreeType hands it to the callbacks below as their user
// pointer, and `scale` has to be set before decomposition starts.
struct Writer {
  std::string out;
  double scale = 1;
  void point(const FT_Vector* v) {
    out += ' ';
    out += std::to_string(std::lround(v->x * scale));
    out += ' ';
    out += std::to_string(std::lround(v->y * scale));
  }
};

// FreeType reports no end of a contour, so each new move closes the one before it, and `main`
// closes the last. Returning 0 tells FreeType to go on.
int move_to(const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  if (!w->out.empty()) w->out += " z ";
  w->out += "m";
  w->point(to);
  return 0;
}
int line_to(const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  w->out += " l";
  w->point(to);
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  w->out += " q";
  // The outline text puts the end point before the control point, the reverse of FreeType's order.
  // At scale 1, control (100,-100) and end (200,0) become " q 200 0 100 -100".
  w->point(to);
  w->point(c);
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  w->out += " b";
  // As with the quadratic, the end point is written first, then the two control points in order.
  w->point(to);
  w->point(c1);
  w->point(c2);
  return 0;
}

// Handles up to three bytes, enough for code points through U+FFFF; the highest in `glyph_set` is
// U+2122. U+20AC becomes E2 82 AC.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::vector<char32_t> glyph_set() {
  std::vector<char32_t> set;
  for (char32_t c = 0x20; c <= 0x7E; ++c) set.push_back(c);
  for (char32_t c = 0xA0; c <= 0xFF; ++c) set.push_back(c);
  for (char32_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022,
                     0x2026, 0x2039, 0x203A, 0x20AC, 0x2122}) {
    set.push_back(c);
  }
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: typeface_convert FONT OUT.deflate\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  // FreeType returns 0 for success, and the short circuit keeps the face from being opened on a
  // library that did not start.
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    std::fprintf(stderr, "typeface_convert: cannot open %s\n", argv[1]);
    return 1;
  }
  // Makes an em 1388.89 units in every font: 1000 units per em scale by 1.3889, 2048 by 0.6782.
  double scale = 100000.0 / (face->units_per_EM * 72.0);
  // The two zeros are shift and delta, so the callbacks receive the coordinates unaltered.
  FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  nlohmann::json glyphs = nlohmann::json::object();
  double ymin = 0, ymax = 0, xmin = 0, xmax = 0;
  for (char32_t c : glyph_set()) {
    FT_UInt index = FT_Get_Char_Index(face, c);
    // Index 0 means the font lacks the character. Space and "?" are kept even then, with the
    // font's missing-glyph shape, because readers of the set fall back on "?".
    if (index == 0 && c != ' ' && c != '?') continue;
    // Without scaling the outline stays in the font's own units, so `scale` is the only conversion
    // applied.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE)) continue;
    Writer w;
    w.scale = scale;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &w);
    // A glyph without contours, such as a space, keeps an empty "o" but still has its advance.
    if (!w.out.empty()) w.out += " z ";
    nlohmann::json g;
    g["ha"] = std::lround(face->glyph->metrics.horiAdvance * scale);
    g["o"] = w.out;
    if (face->glyph->outline.n_points > 0) {
      FT_BBox box;
      // The control box also encloses off-curve points, so it can be larger than the ink.
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      g["x_min"] = std::lround(box.xMin * scale);
      g["x_max"] = std::lround(box.xMax * scale);
      xmin = std::min(xmin, box.xMin * scale);
      xmax = std::max(xmax, box.xMax * scale);
      ymin = std::min(ymin, box.yMin * scale);
      ymax = std::max(ymax, box.yMax * scale);
    } else {
      g["x_min"] = nullptr;
      g["x_max"] = nullptr;
    }
    glyphs[utf8(c)] = g;
  }
  nlohmann::json doc;
  doc["glyphs"] = glyphs;
  doc["familyName"] = std::string(face->family_name ? face->family_name : "") + " " +
                      (face->style_name ? face->style_name : "");
  doc["ascender"] = std::lround(face->ascender * scale);
  doc["descender"] = std::lround(face->descender * scale);
  doc["underlinePosition"] = std::lround(face->underline_position * scale);
  doc["underlineThickness"] = std::lround(face->underline_thickness * scale);
  doc["boundingBox"] = {{"xMin", std::lround(xmin)}, {"xMax", std::lround(xmax)},
                        {"yMin", std::lround(ymin)}, {"yMax", std::lround(ymax)}};
  doc["resolution"] = 1000;
  std::string text = doc.dump();
  // The names and metrics are already copied into the document, so the face can be released here.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  z_stream z{};
  // Negative window bits make zlib write raw DEFLATE, without header or checksum, which is the
  // form `inflate_raw` takes.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  // With this upper bound as the buffer size, a single `deflate` call with Z_FINISH can complete
  // the stream.
  std::vector<unsigned char> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 1;
  out.resize(z.total_out);
  deflateEnd(&z);
  std::ofstream f(argv[2], std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return f ? 0 : 1;
}
