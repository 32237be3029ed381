#include "render/fx/vhs/osd.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/js_number_text.h"
#include "base/white_space.h"
#include "render/fx/vhs/params.h"
#include "render/js/js.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::vhs {

namespace {

// Rows of the glyphs of the characters "#" (35) to "Z" (90), bit 4 the
// leftmost column; a character without rows is blank.
struct Glyph {
  char32_t c;
  std::array<uint8_t, 7> rows;
};
constexpr Glyph font[] = {
    {'#', {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B}}, {'*', {0x00, 0x0E, 0x1F, 0x1F, 0x1F, 0x0E, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {':', {0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00}},
    {'<', {0x01, 0x03, 0x07, 0x0F, 0x07, 0x03, 0x01}}, {'>', {0x10, 0x18, 0x1C, 0x1E, 0x1C, 0x18, 0x10}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

const Glyph* glyph_of(char32_t c) {
  for (const Glyph& g : font)
    if (g.c == c) return &g;
  return nullptr;
}

constexpr std::array<uint8_t, 3> text_rgb{242, 242, 238}, shadow_rgb{0, 0, 0}, rec_rgb{232, 64, 42};
constexpr double shadow_opacity = 0.85;

// A script Uint8Array store: truncated toward zero, modulo 256, 0 when
// not finite.
uint8_t byte_of(double v) {
  if (!std::isfinite(v)) return 0;
  const double m = std::fmod(std::trunc(v), 256.0);
  return static_cast<uint8_t>(static_cast<int>(m < 0 ? m + 256 : m));
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(utf8.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, n, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    uint8_t buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

// Full Unicode upper-casing (root locale), then the first `limit` scalars.
std::u32string upper_cut(const std::string& text, size_t limit) {
  std::u32string out = to_u32(script::js_upper(text));
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::u32string trimmed(const std::u32string& text) { return to_u32(trim_white_space(to_utf8(text))); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string js_string(const nlohmann::json& value) { return qv::js_string(value); }

Osd read_vhs_osd(const params::Get& params) {
  const nlohmann::json* osd = params.at(key("osd"));
  if (osd && !osd->is_object()) osd = nullptr;
  auto value = [&](const char* inner, params::Key flat) -> const nlohmann::json* {
    if (osd) {
      const auto it = osd->find(inner);
      if (it != osd->end()) return &*it;
    }
    return params.at(flat);
  };
  auto text = [&](const nlohmann::json* v, std::u32string fallback, size_t limit) {
    if (!v) return fallback;
    return v->is_null() ? std::u32string() : upper_cut(js_string(*v), limit);
  };
  Osd o;
  if (const nlohmann::json* v = value("mode", key("osdMode"))) {
    const std::string mode = js_string(*v);
    o.mode = mode == "rec" || mode == "off" ? mode : "play";
  }
  if (const nlohmann::json* v = value("showDate", key("osdShowDate"))) o.show_date = js::truthy(v);
  o.date = text(value("date", key("osdDate")), o.date, 14);
  o.time = text(value("time", key("osdTime")), o.time, 10);
  o.title = text(value("title", key("osdTitle")), o.title, 24);
  if (const nlohmann::json* v = value("titleColor", key("osdTitleColor"))) o.title_colour = js_string(*v);
  if (const nlohmann::json* v = value("counter", key("osdCounter"))) o.counter = js::truthy(v);
  return o;
}

OsdFlags osd_flags(const Osd& osd) { return {osd.mode != "off", osd.show_date || !trimmed(osd.title).empty()}; }

std::array<uint8_t, 3> title_rgb(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  size_t from = 0;
  while (const size_t ws = white_space_at(std::string_view(s).substr(from), false)) from += ws;
  size_t run = 0;
  while (from + run < s.size() && is_hex(s[from + run])) ++run;
  if (run == 0 || s.size() != 6) return text_rgb;
  uint32_t v = 0;
  for (size_t i = 0; i < run; ++i) {
    const char c = s[from + i];
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return {static_cast<uint8_t>((v >> 16) & 255), static_cast<uint8_t>((v >> 8) & 255), static_cast<uint8_t>(v & 255)};
}

std::string counter_text(double seconds) {
  // A counter past any tape's length is not a time: it shows 0.
  const double n = std::isfinite(seconds) ? std::floor(std::max(seconds, 0.0)) : 0;
  const double hours = std::floor(n / 3600);
  const int minutes = static_cast<int>(std::floor((n - 3600 * hours) / 60));
  const int secs = static_cast<int>(std::fmod(n, 60));
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return js_number_string(hours) + ":" + two(minutes) + ":" + two(secs);
}

double osd_glyphs(Canvas& canvas, std::u32string_view text, std::array<uint8_t, 3> colour, double x, double y,
                  double c, double opacity) {
  for (char32_t ch : text) {
    if (const Glyph* g = glyph_of(ch)) {
      for (int i = 0; i < 7; ++i) {
        if (g->rows[i] == 0) continue;
        const double top = y + i * c, bottom = top + c;
        const int o0 = static_cast<int>(std::max(std::floor(top), 0.0));
        const int o1 = static_cast<int>(std::min(std::ceil(bottom), double(hud_height)));
        for (int j = 0; j < 5; ++j) {
          if (!(g->rows[i] & (1 << (4 - j)))) continue;
          const double left = x + j * c, right = left + c;
          const int s0 = static_cast<int>(std::max(std::floor(left), 0.0));
          const int s1 = static_cast<int>(std::min(std::ceil(right), double(hud_width)));
          for (int o = o0; o < o1; ++o) {
            for (int s = s0; s < s1; ++s) {
              const double u = (std::min(o + 1.0, bottom) - std::max(double(o), top)) *
                               (std::min(s + 1.0, right) - std::max(double(s), left)) * opacity;
              if (!(u > 0)) continue;
              uint8_t* px = &canvas[(static_cast<size_t>(o) * hud_width + static_cast<size_t>(s)) * 4];
              const double a = px[3] / 255.0, keep = (1 - u) * a, total = u + keep;
              if (!(total > 0)) continue;
              for (int k = 0; k < 3; ++k) px[k] = byte_of(colour[k] * (u / total) + px[k] * (keep / total));
              px[3] = byte_of(total * 255);
            }
          }
        }
      }
    }
    x += 6 * c;
  }
  return x;
}

Hud hud_of(const Osd& osd, std::string_view transport, double counter_s, bool blink) {
  Hud h;
  h.rec_dot = osd.mode == "rec" && blink;
  if (osd.counter && osd.mode != "off" && transport != "snow") h.counter = counter_text(counter_s);
  h.key = osd.mode + " " + (osd.show_date ? "1" : "0") + " " + to_utf8(osd.date) + " " + to_utf8(osd.time) + " " +
          to_utf8(osd.title) + " " + osd.title_colour + " " + (osd.counter ? "1" : "0") + " " + std::string(transport) +
          " " + (h.rec_dot ? "1" : "0") + " " + h.counter;
  return h;
}

Canvas draw_hud(const Osd& osd, std::string_view transport, const Hud& hud) {
  Canvas canvas(static_cast<size_t>(hud_width) * hud_height * 4, 0);
  auto shadowed = [&](std::u32string_view text, std::array<uint8_t, 3> colour, double x, double y, double c) {
    osd_glyphs(canvas, text, shadow_rgb, x + 0.7 * c, y + 0.7 * c, c, shadow_opacity);
    osd_glyphs(canvas, text, colour, x, y, c, 1);
  };
  if (osd.show_date) {
    const std::u32string time = trimmed(osd.time), date = trimmed(osd.date);
    if (!time.empty()) shadowed(time, text_rgb, 40, 416, 4);
    if (!date.empty()) shadowed(date, text_rgb, 40, time.empty() ? 416 : 378, 4);
  }
  const std::u32string title = trimmed(osd.title);
  if (!title.empty()) {
    const double n = static_cast<double>(title.size());
    const double s = std::max(std::min(std::floor(560 / (6 * n)), 7.0), 1.0);
    const double x = std::floor((640 - 6 * n * s + s) * 0.5 + 0.5);
    shadowed(title, title_rgb(osd.title_colour), x, 318, s);
  }
  if (osd.mode == "rec") {
    if (hud.rec_dot) shadowed(U"*", rec_rgb, 40, 516, 4);
    shadowed(U"REC", text_rgb, 72, 516, 4);
  } else if (osd.mode == "play") {
    std::u32string_view label;
    if (transport == "play") label = U"> PLAY";
    else if (transport == "pause") label = U"# PAUSE";
    else if (transport == "ff") label = U">> FF";
    else if (transport == "rew") label = U"<< REW";
    else if (transport == "stop") label = U"STOP";
    if (!label.empty()) shadowed(label, text_rgb, 40, 516, 4);
  }
  if (!hud.counter.empty()) {
    const std::u32string counter = to_u32(hud.counter);
    shadowed(counter, text_rgb, 600 - 24 * static_cast<double>(counter.size()), 516, 4);
  }
  return canvas;
}

InkBounds ink_bounds(const Canvas& canvas, uint32_t from, uint32_t to) {
  InkBounds ink;
  const auto inked = [](uint8_t v) { return v != 0; };
  for (uint32_t y = from; y < to; ++y) {
    const uint8_t* row = canvas.data() + size_t{y} * hud_width * 4;
    const uint8_t* end = row + hud_width * 4;
    const uint8_t* first = std::find_if(row, end, inked);
    if (first == end) continue;
    // Just past the last inked byte, which is at or after `first`.
    const uint8_t* past =
        std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), inked).base();
    ink.rows[0] = std::min(ink.rows[0], static_cast<double>(y));
    ink.rows[1] = y;
    ink.columns[0] = std::min(ink.columns[0], static_cast<double>((first - row) / 4));
    ink.columns[1] = std::max(ink.columns[1], static_cast<double>((past - 1 - row) / 4));
  }
  return ink;
}

InkBounds tape_ink_bounds(const Canvas& canvas) { return ink_bounds(canvas, 0, hud_height / 2 + 1); }

}  // namespace qv::fx::vhs
