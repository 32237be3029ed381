/*
 * Turns a JSON request into packed picture bytes through four entry points: info, screen, mask and
 * noise. The first two share letter_data, which rasterizes the request's glyphs into a tile atlas,
 * measures each one inside the region picked by region_of, and builds rank cells when asked. The
 * mask path uses no atlas: it splits text into UTF-16 words, tries growing line counts on a canvas
 * and keeps the last layout that fits. The noise path copies a fixed rank table, which
 * screen_ranks also reads to break ties and jitter distances. No state is kept between calls, and
 * the results pass through host_part.
 */
#include "plugin/pictures/dithertext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "plugin/canvas/canvas.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/shared/script_text/script_text.h"

namespace qv::pictures::dithertext {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "rgba8unorm";
// Stands for "no zero here" in the distance transform and for an infinite boundary in its
// envelope. It must stay far above 32258, the largest squared distance in a 128 x 128 tile (2 *
// 127 * 127).
constexpr double kFar = 1e20;

// Returns a pointer into the object, so the result must not outlive it. Null means a missing key
// or a non-object; a key that holds JSON null still gives a non-null pointer, which callers test
// by type.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_or(const json* value, std::string_view fallback) {
  return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// The match is exact and case-sensitive, so "Screen" counts as "whole". Later code can compare the
// result with the known names without another check.
std::string tone_of(const json& request) {
  const std::string t = text_or(member(request, "tone"), "whole");
  for (const char* name : {"whole", "fill", "screen", "states", "strikes"})
    if (t == name) return t;
  return "whole";
}

bool type_shape(const json& request) { return text_or(member(request, "shape"), "") == "type"; }

// A count from a JSON number: negative and NaN are 0, the fraction is cut,
// large values saturate.
uint64_t count_of(const json* value) {
  if (!value || !value->is_number()) return 0;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer()) return static_cast<uint64_t>(std::max<int64_t>(value->get<int64_t>(), 0));
  const double d = value->get<double>();
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  if (!(d > 0)) return 0;
  // The literal rounds to 2^64 as a double, the first value that no longer fits; casting it or
  // anything larger would be undefined behaviour.
  if (d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// The letters' own atlas, drawn white on transparent black.
struct Tiles {
  AtlasImage image;
  uint64_t cols = 1;
  size_t count = 0;
  std::vector<std::string> glyphs;

  // Largest channel / 255 at (x, y) of glyph g's tile; 0 outside the tile
  // and for a glyph past the last.
  double value(uint64_t g, int64_t x, int64_t y) const {
    // The g test matters for overstrikes: a phrase length beyond the glyph list yields indices
    // with no tile, and they read as blank instead of reaching past the pixels.
    if (g >= count || x < 0 || y < 0 || x >= tile_side || y >= tile_side) return 0;
    const uint8_t* p = pixel(g, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return std::max(std::max(p[0], p[1]), std::max(p[2], p[3])) / 255.0;
  }
  // Unlike value(), this checks no bounds; the caller must pass g < count and coordinates inside
  // the tile.
  uint8_t alpha(uint64_t g, uint32_t x, uint32_t y) const { return pixel(g, x, y)[3]; }

 private:
  const uint8_t* pixel(uint64_t g, uint32_t x, uint32_t y) const {
    // Tiles lie row by row in the atlas. With 3 columns, glyph 4 is in column 1, row 1, so its
    // pixel (5, 6) is at (133, 134).
    const uint64_t px = (g % cols) * tile_side + x, py = (g / cols) * tile_side + y;
    return image.pixels.data() + (py * image.width + px) * 4;
  }
};

Result<Tiles> draw_tiles(const json& request) {
  const json empty = json::object();
  const json* atlas_value = member(request, "atlas");
  // A missing atlas, or one that is not an object, becomes an empty object, so both lookups below
  // give null and from_json decides what null glyphs and a null family mean.
  const json& atlas = atlas_value && atlas_value->is_object() ? *atlas_value : empty;
  const json* glyphs = member(atlas, "glyphs");
  const json* family = member(atlas, "fontFamily");
  const json atlas_request = {{"glyphs", glyphs ? *glyphs : json(nullptr)},
                              {"tileSize", tile_side},
                              {"fontFamily", family ? *family : json(nullptr)},
                              {"weight", 700},
                              {"layout", "center"}};
  AtlasRequest r = AtlasRequest::from_json(atlas_request);
  auto image = rasterize(r);
  if (!image.ok()) return image.error();
  Tiles t;
  t.image = std::move(*image);
  // Kept at 1 or more because it divides in pixel() and in the screen layout. The glyph count is
  // read before the list is moved out of r.
  t.cols = std::max<uint64_t>(r.cols, 1);
  t.count = r.glyphs.size();
  t.glyphs = std::move(r.glyphs);
  return t;
}

// Mean ink over the region, not over the whole tile, so the same glyph has a different share under
// another tone or shape. Regions are never empty, so the divisor is not zero.
double share_of(const Tiles& t, uint64_t g, const Region& r) {
  double sum = 0;
  for (uint32_t y = r.y; y < r.y + r.h; ++y)
    for (uint32_t x = r.x; x < r.x + r.w; ++x) sum += t.value(g, x, y);
  return sum / (static_cast<double>(r.w) * r.h);
}

uint8_t byte_of(double mean) {
  const double v = std::floor(std::min(mean, 1.0) * 255 + 0.5);
  // NaN passes through min and floor, so it is replaced by 0 before the cast, which would
  // otherwise be undefined.
  return static_cast<uint8_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 255.0));
}

// Ink of one, two, three and four letters struck over each other: the glyph
// and the next three of its group, shifted by (0, 0), (-3, 0), (0, -3),
// (3, -3).
std::array<uint8_t, 4> strike_levels(const Tiles& t, uint64_t i, uint64_t phrase_len, const Region& r) {
  const uint64_t n = t.count;
  const bool first = i < phrase_len;
  const uint64_t base = first ? 0 : phrase_len;
  // Not zero for any i < n: the first group holds i itself, and the second is reached only when
  // phrase_len <= i < n.
  const uint64_t count = first ? phrase_len : n - phrase_len;
  std::array<uint64_t, 4> g{};
  // Wraps within the glyph's own group. With 5 glyphs and a phrase length of 2, glyph 3 has base 2
  // and count 3 and gives 3, 4, 2, 3, while glyph 1 gives 1, 0, 1, 0.
  for (uint64_t k = 0; k < 4; ++k) g[k] = base + ((i - base) % count + k % count) % count;
  static constexpr int dx[4] = {0, -3, 0, 3}, dy[4] = {0, 0, -3, -3};
  double l[4] = {0, 0, 0, 0};
  uint64_t samples = 0;
  for (uint32_t a = 0; a < (r.h + 1) / 2; ++a)
    for (uint32_t b = 0; b < (r.w + 1) / 2; ++b) {
      // Samples every second pixel in both directions, so a 110 x 110 region costs 55 x 55 = 3025
      // samples.
      const int64_t x = r.x + 2 * b, y = r.y + 2 * a;
      double c[4];
      for (int k = 0; k < 4; ++k) c[k] = t.value(g[k], x + dx[k], y + dy[k]) * strike_opacity;
      double paper = 1;
      for (int k = 0; k < 4; ++k) {
        // Paper left uncovered is the product of what each strike lets through. Where all four
        // letters are solid, c is 0.83 and the levels are 0.83, 0.9711, 0.9951 and 0.9992, or
        // bytes 212, 248, 254 and 255.
        paper *= 1 - c[k];
        l[k] += k == 0 ? c[0] : 1 - paper;
      }
      ++samples;
    }
  std::array<uint8_t, 4> out{};
  for (int k = 0; k < 4; ++k) out[k] = byte_of(samples ? l[k] / samples : 0);
  return out;
}

// Ranks of the region's pixels for one glyph: the outside edge first, the
// inside from its edge inward five times more slowly, far outside pixels
// compressed and jittered by the noise.
std::vector<uint16_t> screen_ranks(const Tiles& t, uint64_t g, const Region& r) {
  const auto& noise = noise_ranks();
  // Noise wraps every 64 pixels, and the half step keeps the value strictly between 0 and 1.
  const auto nz = [&](uint32_t c, uint32_t row) { return (noise[(row % 64) * 64 + c % 64] + 0.5) / 4096; };
  std::vector<double> inside(tile_side * tile_side), outside(tile_side * tile_side);
  for (uint32_t y = 0; y < tile_side; ++y)
    for (uint32_t x = 0; x < tile_side; ++x) {
      // Testing g first keeps alpha() within the atlas. Alpha of 128 and up counts as ink, so soft
      // edges are cut to a hard outline before distances are measured.
      const bool in = g < t.count && t.alpha(g, x, y) >= 128;
      inside[y * tile_side + x] = in ? 0 : kFar;
      outside[y * tile_side + x] = in ? kFar : 0;
    }
  // d_in holds squared distances to the nearest ink pixel, d_out to the nearest pixel without ink.
  // The transform covers the whole tile, so ink beyond the region still counts for pixels within
  // it.
  const std::vector<double> d_in = edt(inside), d_out = edt(outside);
  const size_t n = static_cast<size_t>(r.w) * r.h;
  std::vector<double> key(n);
  for (uint32_t v = 0; v < r.h; ++v)
    for (uint32_t u = 0; u < r.w; ++u) {
      const size_t at = (r.y + v) * tile_side + r.x + u;
      double base;
      if (inside[at] == 0) {
        // Distances are taken from the outline, half a pixel short of the neighbour's centre. The
        // first outside pixel gets 0.5, the first ink pixel 2.5 and the second 7.5, so growth into
        // the letter lags behind growth away from it.
        base = 5 * (std::sqrt(d_out[at]) - 0.5);
      } else {
        double d = std::sqrt(d_in[at]) - 0.5;
        // Beyond 6 pixels distance counts a quarter, plus up to 8 of noise: d = 10 becomes 7 plus
        // jitter. The stretched noise coordinates keep this jitter apart from the tie-break below.
        if (d > 6) d = (d - 6) * 0.25 + 6 + 8 * nz(3 + 7 * u, 5 * v + 1);
        base = d;
      }
      // Large enough to order pixels at equal distance by noise, small enough to leave clearly
      // different distances alone.
      key[v * r.w + u] = base + 0.0001 * nz(u, v);
    }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Sorts pixel indices, then the loop below inverts the order into ranks. Stability settles any
  // remaining equal keys by row order, so the ranks are a permutation of 0 .. n - 1. They fit 16
  // bits, as a tile has at most 16384 pixels.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  std::vector<uint16_t> rank(n);
  for (size_t k = 0; k < n; ++k) rank[order[k]] = static_cast<uint16_t>(k);
  return rank;
}

// One pass of the lower envelope of parabolas over a line of 128 values.
void edt_line(const double* f, double* d) {
  constexpr int n = tile_side;
  int v[n];
  double z[n + 1];
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int p = 1; p < n; ++p) {
    double s;
    while (true) {
      const int q = v[k];
      // Where the parabolas rooted at p and q cross. If that is at or left of the start of q's
      // interval, q is hidden and gets dropped; k > 0 keeps the first entry so that the index
      // cannot go below zero.
      s = ((f[p] + double(p) * p) - (f[q] + double(q) * q)) / (2.0 * p - 2.0 * q);
      if (s <= z[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    ++k;
    v[k] = p;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = (double(q) - v[k]) * (double(q) - v[k]) + f[v[k]];
  }
}

// --- Line mask -------------------------------------------------------------

// White space of the mask's word split (U+0085 included).
bool mask_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

using Units = std::u16string;

std::vector<Units> words_of(std::string_view text) {
  // Starts with one open word. A space opens another only if the current one has text, so runs of
  // spaces add nothing; a word still empty at the end is removed, and blank text gives an empty
  // list.
  std::vector<Units> words(1);
  while (!text.empty()) {
    size_t used;
    const char32_t c = script::decode_utf8(text, &used);
    text.remove_prefix(used);
    if (mask_space(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else if (c >= 0x10000) {
      // Above U+FFFF a character takes two units: U+1F600 minus 0x10000 is 0xF600, which splits
      // into 0xD83D and 0xDE00. Word and line lengths therefore count it as 2.
      words.back() += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      words.back() += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      words.back() += static_cast<char16_t>(c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-8 of code units; an unpaired surrogate becomes U+FFFD.
std::string utf8_of(const Units& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Rejoins a pair, and the extra ++i skips the low half that was just used.
      put_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

// Lines of a candidate with `lines` lines at most.
std::vector<Units> break_lines(const std::vector<Units>& words, uint64_t lines) {
  std::vector<Units> out;
  if (words.size() == 1 && lines >= 2) {
    const Units& w = words[0];
    // Rounded up so that the pieces never exceed the line count: 20 units in 3 lines give 7, 7 and
    // 6. There may be fewer lines than asked, as 5 units in 4 lines give pieces of 2, 2 and 1.
    const size_t piece = std::max<size_t>(1, (w.size() + lines - 1) / lines);
    for (size_t at = 0; at < w.size(); at += piece) out.push_back(w.substr(at, piece));
    return out;
  }
  // Length of the text on one line, with a space between words. The word list must not be empty,
  // which mask() checks before it calls.
  double total = static_cast<double>(words.size()) - 1;
  for (const Units& w : words) total += static_cast<double>(w.size());
  Units current;
  double used = 0;
  for (size_t j = 0; j < words.size(); ++j) {
    const Units& word = words[j];
    if (current.empty()) {
      current = word;
      continue;
    }
    const uint64_t closed = out.size();
    const uint64_t left = lines - std::min(closed, lines);
    Units candidate = current + u" " + word;
    const bool last_line = closed + 1 >= lines;
    const bool fits = left <= words.size() - j &&
                      static_cast<double>(candidate.size()) <=
                          (total - used) / static_cast<double>(std::max<uint64_t>(left, 1)) + word.size() * 0.5;
    // The last permitted line takes whatever is left, however long, which keeps the line limit.
    if (last_line || fits) {
      current = std::move(candidate);
    } else {
      used += static_cast<double>(current.size()) + 1;
      out.push_back(std::move(current));
      current = word;
    }
  }
  out.push_back(std::move(current));
  return out;
}

struct Line {
  std::string text;
  double size = 0;
};

}  // namespace

Region region_of(const json& request) {
  // The shape is tested before the tone, so type cells are the same for every tone. Each region
  // lies inside the 128-pixel tile and is centred in it, and the pixel loops depend on that.
  if (type_shape(request)) return {28, 9, 72, 110};
  if (tone_of(request) == "whole") return {0, 0, 128, 128};
  return {9, 9, 110, 110};
}

std::vector<double> edt(const std::vector<double>& values) {
  std::vector<double> out = values;
  constexpr size_t n = tile_side;
  if (out.size() < n * n) return out;
  double f[n], d[n];
  // Squared distance separates by axis: columns first, then rows over the column results. Each
  // pass writes to d and is copied back, because edt_line cannot work in place.
  for (size_t c = 0; c < n; ++c) {
    for (size_t r = 0; r < n; ++r) f[r] = out[r * n + c];
    edt_line(f, d);
    for (size_t r = 0; r < n; ++r) out[r * n + c] = d[r];
  }
  for (size_t r = 0; r < n; ++r) {
    edt_line(&out[r * n], d);
    std::copy(d, d + n, &out[r * n]);
  }
  return out;
}

Result<LetterData> letter_data(const json& request, bool want_screen) {
  auto drawn = draw_tiles(request);
  if (!drawn.ok()) return drawn.error();
  const Tiles& t = *drawn;
  const std::string tone = tone_of(request);
  const uint64_t phrase_len = count_of(member(request, "phraseLen"));

  LetterData out;
  out.region = region_of(request);
  const Region& r = out.region;
  const uint64_t n = t.count;
  // At least one band, so an empty glyph list still yields a picture of 64 x 2 texels.
  const uint64_t bands = std::max<uint64_t>(1, (n + info_width - 1) / info_width);
  out.info_height = static_cast<uint32_t>(2 * bands);
  out.info.assign(size_t{info_width} * out.info_height * 4, 0);

  std::unordered_map<std::string, double> shares;
  for (uint64_t i = 0; i < n; ++i) {
    // Shares depend on the glyph's text alone, so repeated texts are measured once. Strike levels
    // also depend on the neighbours and are computed again for each index.
    auto [it, fresh] = shares.try_emplace(t.glyphs[i], 0.0);
    if (fresh) it->second = share_of(t, i, r);
    const double s = std::min(it->second, 1.0);
    const double q = std::isnan(s) ? 0 : std::floor(s * 65535 + 0.5);
    const uint16_t v = static_cast<uint16_t>(std::clamp(q, 0.0, 65535.0));
    // A band is 512 bytes: two rows of 64 texels at 4 bytes. Glyph 65 starts at 512 + 4 = 516, and
    // its strike levels sit one row lower, at 772.
    const size_t at = (i / info_width) * 512 + (i % info_width) * 4;
    out.info[at] = static_cast<uint8_t>(v >> 8);
    out.info[at + 1] = static_cast<uint8_t>(v & 0xFF);
    if (tone == "strikes") {
      const auto levels = strike_levels(t, i, phrase_len, r);
      std::copy(levels.begin(), levels.end(), out.info.begin() + at + 256);
    }
  }

  if (want_screen) {
    const uint64_t cols = t.cols;
    const uint64_t rows = std::max<uint64_t>(1, (n + cols - 1) / cols);
    out.screen_width = static_cast<uint32_t>(cols * r.w);
    out.screen_height = static_cast<uint32_t>(rows * r.h);
    std::vector<uint8_t> screen(size_t{out.screen_width} * out.screen_height * 4, 0);
    std::unordered_map<std::string, std::vector<uint16_t>> ranks;
    for (uint64_t i = 0; i < n; ++i) {
      auto [it, fresh] = ranks.try_emplace(t.glyphs[i]);
      if (fresh) it->second = screen_ranks(t, i, r);
      const uint64_t x0 = (i % cols) * r.w, y0 = (i / cols) * r.h;
      for (uint32_t v = 0; v < r.h; ++v)
        for (uint32_t u = 0; u < r.w; ++u) {
          const uint16_t k = it->second[v * r.w + u];
          // Cells follow the atlas order but are only as large as the region, so a reader must
          // step by r.w and r.h, not by the tile side.
          uint8_t* p = screen.data() + ((y0 + v) * out.screen_width + x0 + u) * 4;
          p[0] = static_cast<uint8_t>(k >> 8);
          p[1] = static_cast<uint8_t>(k & 0xFF);
          p[3] = 255;
        }
    }
    out.screen = std::move(screen);
    // The ranks in a cell run from 0 to this number minus 1.
    out.screen_n = uint64_t{r.w} * r.h;
  }
  return out;
}

json letter_head(const LetterData& data) {
  const Region& r = data.region;
  return {{"region", {r.x, r.y, r.w, r.h}}, {"screenN", data.screen_n}};
}

Result<std::string> info(const json& request) {
  // Builds the screen for the screen tone although its pixels are not sent, because letter_data
  // sets screen_n only then and the head has to agree with the one from screen().
  auto data = letter_data(request, tone_of(request) == "screen");
  if (!data.ok()) return data.error();
  const std::string_view texels(reinterpret_cast<const char*>(data->info.data()), data->info.size());
  return host_part("dithertext.info", data->info_width, data->info_height, kFormat, letter_head(*data), texels);
}

Result<std::string> screen(const json& request) {
  auto data = letter_data(request, tone_of(request) == "screen");
  if (!data.ok()) return data.error();
  if (!data->screen)
    return make_error(ErrorKind::invalid, "Dither Text's letter screen is built for the screen tone only");
  const std::string_view texels(reinterpret_cast<const char*>(data->screen->data()), data->screen->size());
  return host_part("dithertext.screen", data->screen_width, data->screen_height, kFormat, letter_head(*data),
                   texels);
}

std::pair<uint32_t, uint32_t> mask_size(double width, double height) {
  const double a = std::isnan(width) ? 1 : std::max(width, 1.0);
  const double b = std::isnan(height) ? 1 : std::max(height, 1.0);
  const auto side = [](double v) { return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 1.0, 1024.0)); };
  // The longer side becomes 1024 and the other follows the ratio: 1920 x 1080 gives 1080 * 1024 /
  // 1920 = 576. A very thin frame is held at 1 pixel.
  if (a >= b) return {1024, side(b * 1024 / a)};
  return {side(a * 1024 / b), 1024};
}

Result<std::string> mask(const json& request) {
  const json* text_value = member(request, "text");
  // Missing or null text is empty, and other non-string values are drawn as their JSON text, so
  // 12.5 becomes "12.5".
  const std::string text = !text_value || text_value->is_null() ? std::string()
                           : text_value->is_string()            ? text_value->get<std::string>()
                                                                : compact(*text_value);
  const std::string family = text_or(member(request, "fontFamily"), "undefined");
  const auto number = [&](const char* key) {
    const json* v = member(request, key);
    return v && v->is_number() ? v->get<double>() : 1.0;
  };
  const auto [W, H] = mask_size(number("width"), number("height"));
  auto made = canvas::Canvas::create(W, H);
  if (!made.ok()) return made.error();
  canvas::Canvas& cv = *made;

  const std::vector<Units> words = words_of(text);
  // Taken from the width but used on all four sides. For 1024 x 512 the margin is 41, the room 942
  // x 430 and the gap 23.
  const double margin = std::floor(0.04 * W + 0.5);
  const double avail_w = W - 2 * margin, avail_h = H - 2 * margin;
  const double gap = std::floor(0.045 * H + 0.5);
  // A frame too small for the margins keeps an empty mask.
  if (!words.empty() && avail_w > 0 && avail_h > 0) {
    cv.set_canvas_font("700", family, 100);
    auto h_metrics = cv.measure_words("H");
    if (!h_metrics.ok()) return h_metrics.error();
    // Cap height as a fraction of the font size, measured at size 100. The constant stands in when
    // "H" reports no ink.
    const double cap = h_metrics->ink_ascent != 0 ? h_metrics->ink_ascent / 100 : 0.73;

    // Upper limit on lines tried: one per word, or for a single word one per 4 units rounded up,
    // and never above 8. A word of 20 units can be cut into 5 lines.
    const uint64_t most = std::min<uint64_t>(
        8, words.size() == 1 ? std::max<uint64_t>(1, (words[0].size() + 3) / 4) : words.size());
    std::vector<Line> taken;
    double taken_height = 0;
    for (uint64_t g = 1; g <= most; ++g) {
      std::vector<Line> lines;
      double height = 0;
      for (const Units& units : break_lines(words, g)) {
        if (units.empty()) continue;
        Line line{utf8_of(units), 0};
        cv.set_canvas_font("700", family, 100);
        auto m = cv.measure_words(line.text);
        if (!m.ok()) return m.error();
        line.size = avail_w * 100 / std::max(m->width, 1.0);
        height += line.size * cap;
        lines.push_back(std::move(line));
      }
      height += (static_cast<double>(lines.size()) - 1) * gap;
      // The first split that is too high ends the search and leaves the previous one in taken. One
      // line is accepted even if too high, as there is nothing to go back to.
      if (g > 1 && height > avail_h) break;
      taken = std::move(lines);
      taken_height = height;
      if (taken_height > avail_h) break;
    }
    double block = taken_height;
    if (taken_height > avail_h) {
      // Reached only with a single line, which has no gaps, so scaling the font size brings the
      // block to exactly avail_h.
      for (Line& line : taken) line.size *= avail_h / taken_height;
      block = avail_h;
    }
    cv.fill_color = {1, 1, 1, 1};
    double y = (H - block) * 0.5;
    for (const Line& line : taken) {
      cv.set_canvas_font("700", family, line.size);
      auto m = cv.measure_words(line.text);
      if (!m.ok()) return m.error();
      // y is the baseline, so it moves down by the cap height before drawing and by the gap
      // afterwards. The width is measured again at the final size, since a shrunken line has to be
      // centred.
      y += line.size * cap;
      auto filled = cv.fill_words_max(line.text, (avail_w - m->width) * 0.5 + margin, y, std::nullopt);
      if (!filled.ok()) return filled.error();
      y += gap;
    }
  }
  auto pixels = cv.get_image_data();
  if (!pixels.ok()) return pixels.error();
  const std::string_view texels(reinterpret_cast<const char*>(pixels->data()), pixels->size());
  return host_part("dithertext.mask", W, H, kFormat, json::object(), texels);
}

Result<std::string> noise(const json&) {
  const auto& ranks = noise_ranks();
  std::string texels(size_t{noise_side} * noise_side * 4, '\0');
  // Blue keeps the zero it was filled with. Rank 2366 is stored as red 9 and green 62, since 9 *
  // 256 + 62 = 2366.
  for (size_t i = 0; i < ranks.size(); ++i) {
    texels[i * 4] = static_cast<char>(ranks[i] >> 8);
    texels[i * 4 + 1] = static_cast<char>(ranks[i] & 0xFF);
    texels[i * 4 + 3] = static_cast<char>(255);
  }
  return host_part("dithertext.noise", noise_side, noise_side, kFormat, json::object(), texels);
}

}  // namespace qv::pictures::dithertext
