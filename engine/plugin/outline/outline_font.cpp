/*
 * Turns embedded typeface documents into glyph outlines, and measures and draws text with them. A
 * font is built when its slug is first asked for: the blob is inflated, parsed as JSON, and each
 * glyph's outline text becomes a list of commands in font units. Results leave in em units, with y
 * negated in paths and ink boxes. Width and bounds walk the text by the same characters and
 * advances, so they agree on where each glyph stands.
 */
#include "plugin/outline/outline_font.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "plugin/outline/outline_data.h"

namespace qv::outlines {
namespace {

// Font units per em at a resolution of 1000, so an advance of 1000 units comes out as 0.72.
constexpr double kEm = 1388.888888888889;  // 1000 / 0.72
constexpr double kFallbackAdvance = 0.28;

// A whole word that reads as a floating-point number (no hex, no spaces).
std::optional<double> read_number(std::string_view word) {
  if (word.empty() || word.size() > 64) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise.
  std::string s(word);
  for (char ch : s) {
    // strtod would skip leading spaces and read hex by itself, so both are refused beforehand. It
    // also reads "nan" and "inf", which is why callers test the result.
    if (ch == 'x' || ch == 'X' || std::isspace(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The number has to use up the whole word: "12px" gives nothing rather than 12.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// "ha", "ascender" and the like: a number, or a text that reads as one.
std::optional<double> json_number(const nlohmann::json& v, bool trim) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    if (trim) {
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    }
    return read_number(s);
  }
  return std::nullopt;
}

double number_or_zero(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  auto v = json_number(*it, false);
  // A missing key, a wrong type, unreadable text and NaN all count as 0, so one bad field does not
  // cost the whole font.
  if (!v || std::isnan(*v)) return 0;
  return *v;
}

// One slot per embedded file, with matching indices. A once_flag can be neither copied nor moved,
// so both vectors get their full size here and are not resized.
struct Cells {
  explicit Cells(size_t n) : once(n), fonts(n) {}
  std::vector<std::once_flag> once;
  std::vector<std::optional<OutlineFont>> fonts;
};

Cells& cells() {
  static Cells c(outline_files_count);
  return c;
}

}  // namespace

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte, a
    // sequence cut off by the end or one with a bad follower becomes a single-byte piece, so the
    // loop moves on and the pieces joined together give back the input.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 1;
    }
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::optional<std::vector<uint8_t>> inflate_raw(std::span<const uint8_t> data) {
  z_stream z{};
  // Negative window bits tell zlib to expect raw DEFLATE, without a zlib header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out(std::max<size_t>(data.size() * 4, 4096));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    // The buffer doubles when full, so each call has room to write. The output pointer is set
    // again every time because the resize can move the storage.
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    // No progress and no input left means that the stream is cut short. The loop ends with an
    // error code, and the missing stream end below turns it into an empty result.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  size_t n = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(n);
  return out;
}

std::vector<Command> parse_outline(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  std::vector<Command> out;
  size_t w = 0;
  while (w < words.size()) {
    std::string_view word = words[w++];
    // Anything unexpected ends the parse but keeps the commands read so far.
    if (word.size() != 1) break;
    char letter = word[0];
    size_t n = letter == 'm' || letter == 'l' ? 2 : letter == 'q' ? 4 : letter == 'b' ? 6 : letter == 'z' ? 0 : 99;
    if (n == 99) break;
    Command c{letter, {}};
    for (size_t k = 0; k < n && w < words.size(); ++k) {
      // A word that is no number still uses up its place, so the command comes out short and stops
      // the parse: "m 0 0 l 10 x z" yields only the move. Each command that is returned therefore
      // has all its numbers, and flatten and path index them without checking.
      if (auto v = read_number(words[w++])) c.nums.push_back(*v);
    }
    if (c.nums.size() < n) break;
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<OutlineFont> parse_font(std::span<const uint8_t> json_bytes) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(json_bytes.begin(), json_bytes.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  OutlineFont f;
  f.em = kEm;
  if (auto it = doc.find("resolution"); it != doc.end()) {
    // A resolution of 2000 doubles em. Zero, negative and non-finite values keep the default,
    // since em is a divisor everywhere else.
    if (auto r = json_number(*it, true); r && *r > 0 && std::isfinite(*r)) f.em = *r / 1000 * kEm;
  }
  auto glyphs = doc.find("glyphs");
  if (glyphs == doc.end() || !glyphs->is_object()) return std::nullopt;
  for (auto& [name, value] : glyphs->items()) {
    if (!value.is_object()) continue;
    // Glyphs live behind pointers because each one holds a once_flag, which cannot be moved, while
    // the font itself is moved into its cell.
    auto g = std::make_unique<Glyph>();
    g->advance = number_or_zero(value, "ha");
    if (auto o = value.find("o"); o != value.end() && o->is_string()) {
      g->commands = parse_outline(o->get_ref<const std::string&>());
    }
    f.glyphs[name] = std::move(g);
  }
  f.ascender = number_or_zero(doc, "ascender") / f.em;
  f.descender = number_or_zero(doc, "descender") / f.em;
  return f;
}

std::vector<std::vector<double>> flatten(const std::vector<Command>& commands, double tolerance) {
  // The floor keeps the divisions below away from zero.
  double t = std::max(tolerance, 0.0001);
  double cx = 0, cy = 0;
  std::vector<std::vector<double>> lines;
  bool open = false;
  auto ensure = [&] {
    if (!open) {
      lines.emplace_back();
      open = true;
    }
  };
  for (const Command& c : commands) {
    const auto& n = c.nums;
    if (c.letter == 'm') {
      lines.push_back({n[0], n[1]});
      open = true;
      cx = n[0];
      cy = n[1];
    } else if (c.letter == 'l') {
      ensure();
      lines.back().insert(lines.back().end(), {n[0], n[1]});
      cx = n[0];
      cy = n[1];
    } else if (c.letter == 'q') {
      // The end point comes first in the numbers and the control point after it; cubics put their
      // end point first as well.
      double ex = n[0], ey = n[1], qx = n[2], qy = n[3];
      double len = std::hypot(qx - cx, qy - cy) + std::hypot(ex - qx, ey - qy);
      // The step count grows with the square root of the control polygon's length: 200 units at a
      // tolerance of 2 give sqrt(100) = 10 steps, and a cubic of that length gets 15.
      int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / t))), 2, 64);
      ensure();
      // Starts at 1 because u = 0 is the current point, which the previous command has already
      // added to the line.
      for (int i = 1; i <= steps; ++i) {
        double u = static_cast<double>(i) / steps, v = 1 - u;
        lines.back().push_back(u * u * ex + 2 * u * v * qx + v * v * cx);
        lines.back().push_back(u * u * ey + 2 * u * v * qy + v * v * cy);
      }
      cx = ex;
      cy = ey;
    } else if (c.letter == 'b') {
      double ex = n[0], ey = n[1], ax = n[2], ay = n[3], bx = n[4], by = n[5];
      double len = std::hypot(ax - cx, ay - cy) + std::hypot(bx - ax, by - ay) + std::hypot(ex - bx, ey - by);
      int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / t) * 1.5)), 3, 96);
      ensure();
      for (int i = 1; i <= steps; ++i) {
        double u = static_cast<double>(i) / steps, v = 1 - u;
        lines.back().push_back(u * u * u * ex + 3 * u * u * v * bx + 3 * u * v * v * ax + v * v * v * cx);
        lines.back().push_back(u * u * u * ey + 3 * u * u * v * by + 3 * u * v * v * ay + v * v * v * cy);
      }
      cx = ex;
      cy = ey;
    } else {
      open = false;
    }
  }
  // Fewer than three points enclose no area.
  std::erase_if(lines, [](const std::vector<double>& l) { return l.size() < 6; });
  return lines;
}

const Glyph* OutlineFont::find(std::string_view c) const {
  auto it = glyphs.find(std::string(c));
  return it == glyphs.end() ? nullptr : it->second.get();
}

const Glyph* OutlineFont::glyph_or_question(std::string_view c) const {
  if (const Glyph* g = find(c)) return g;
  // A missing space draws nothing instead of a question mark.
  if (c == " ") return nullptr;
  return find("?");
}

double OutlineFont::advance(std::string_view c) const {
  if (glyphs.empty()) return kFallbackAdvance;
  if (const Glyph* g = find(c)) return g->advance / em;
  // Tested before the question mark, so a missing space gets the fallback width, in step with
  // glyph_or_question.
  if (c == " ") return kFallbackAdvance;
  if (const Glyph* q = find("?")) return q->advance / em;
  return kFallbackAdvance;
}

double OutlineFont::text_width(std::string_view text) const {
  double w = 0;
  for (auto c : characters(text)) w += advance(c);
  return w;
}

bool OutlineFont::covers(std::string_view text) const {
  for (auto c : characters(text)) {
    // Asks find directly, so the question mark substitute does not count as coverage. Empty text
    // is covered.
    if (c != " " && !find(c)) return false;
  }
  return true;
}

std::optional<Path> OutlineFont::path(std::string_view c) const {
  const Glyph* g = glyph_or_question(c);
  if (!g || g->commands.empty()) return std::nullopt;
  Path p;
  bool open = false;
  auto X = [&](double v) { return static_cast<float>(v / em); };
  // Outlines have y pointing up; negating it makes y grow downwards.
  auto Y = [&](double v) { return static_cast<float>(-v / em); };
  for (const Command& cmd : g->commands) {
    const auto& n = cmd.nums;
    switch (cmd.letter) {
      case 'm':
        p.move_to(X(n[0]), Y(n[1]));
        open = true;
        break;
      case 'l':
        if (!open) p.move_to(X(n[0]), Y(n[1]));
        p.line_to(X(n[0]), Y(n[1]));
        open = true;
        break;
      case 'q':
        if (!open) p.move_to(X(n[2]), Y(n[3]));
        // The path takes the control point first, so the pairs swap places here.
        p.quad_to(X(n[2]), Y(n[3]), X(n[0]), Y(n[1]));
        open = true;
        break;
      case 'b':
        if (!open) p.move_to(X(n[2]), Y(n[3]));
        p.cubic_to(X(n[2]), Y(n[3]), X(n[4]), Y(n[5]), X(n[0]), Y(n[1]));
        open = true;
        break;
      default:
        if (open) p.close();
        break;
    }
  }
  return p;
}

std::optional<InkBox> OutlineFont::ink(const Glyph& glyph) const {
  // The box is computed once per glyph and kept in it, and threads that ask at the same time wait
  // for the first. A glyph without commands or usable points keeps an empty box.
  std::call_once(glyph.ink_once, [&] {
    if (glyph.commands.empty()) return;
    bool any = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const auto& line : flatten(glyph.commands, 2)) {
      for (size_t i = 0; i + 1 < line.size(); i += 2) {
        double x = line[i], y = line[i + 1];
        if (std::isnan(x) || std::isnan(y)) continue;
        if (!any) {
          x0 = x1 = x;
          y0 = y1 = y;
          any = true;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    // Negating y swaps the ends: outline heights from -200 to 700 at the default em become about
    // -0.504 to 0.144.
    if (any) glyph.ink = InkBox{x0 / em, x1 / em, -y1 / em, -y0 / em};
  });
  return glyph.ink;
}

std::optional<InkBox> OutlineFont::text_bounds(std::string_view text) const {
  std::optional<InkBox> out;
  double pen = 0;
  for (auto c : characters(text)) {
    if (const Glyph* g = glyph_or_question(c)) {
      if (auto b = ink(*g)) {
        InkBox m{b->min_x + pen, b->max_x + pen, b->min_y, b->max_y};
        // A NaN box is skipped, as it would otherwise spoil the result or be kept as its starting
        // value.
        bool nan = std::isnan(m.min_x) || std::isnan(m.max_x) || std::isnan(m.min_y) || std::isnan(m.max_y);
        if (!out) {
          if (!nan) out = m;
        } else if (!nan) {
          out->min_x = std::min(out->min_x, m.min_x);
          out->max_x = std::max(out->max_x, m.max_x);
          out->min_y = std::min(out->min_y, m.min_y);
          out->max_y = std::max(out->max_y, m.max_y);
        }
      }
    }
    // The pen moves even for characters without ink, so a space still shifts what follows.
    pen += advance(c);
  }
  return out;
}

bool is_slug(std::string_view slug) {
  for (size_t i = 0; i < outline_files_count; ++i) {
    if (outline_files[i].name == slug) return true;
  }
  return false;
}

std::vector<std::string_view> slugs() {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < outline_files_count; ++i) out.push_back(outline_files[i].name);
  return out;
}

const OutlineFont* font(std::string_view slug) {
  for (size_t i = 0; i < outline_files_count; ++i) {
    if (outline_files[i].name != slug) continue;
    Cells& c = cells();
    // Each file is unpacked at most once, and a failure is remembered as well: later calls give
    // null without trying again. The pointer leads into a static cell, so it stays valid while the
    // program runs, and repeated calls for a slug give the same font.
    std::call_once(c.once[i], [&] {
      const Blob& b = outline_files[i];
      auto bytes = inflate_raw({b.data, b.size});
      if (bytes) c.fonts[i] = parse_font(*bytes);
    });
    return c.fonts[i] ? &*c.fonts[i] : nullptr;
  }
  return nullptr;
}

}  // namespace qv::outlines
