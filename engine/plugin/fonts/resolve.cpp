/*
 * Turns a family name, slant and weight into typefaces, trying the embedded studio table first and
 * the system's fonts second. Row indices into studio_rows() tie the steps together: studio_faces
 * picks them, studio_typeface loads one and resolve_family collects the results. Loaded studio
 * faces sit in one process-wide cache behind a mutex, so equal requests share a typeface. The
 * system is asked only when no studio row carries the name.
 */
#include "plugin/fonts/live_font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "plugin/fonts/system_fonts.h"

namespace qv::canvas {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Lower is better. The class decides first and distance only breaks ties inside one class, so a
// far face in class 1 still beats a near one in class 2.
struct Match {
  int cls;
  float distance;
  bool operator==(const Match&) const = default;
  bool operator<(const Match& o) const { return cls != o.cls ? cls < o.cls : distance < o.distance; }
};

// Ranks one row by the CSS weight matching order. For Space Mono at 450, the 400 row gives {2, 50}
// and the 700 row gives {3, 250}, so the lighter face wins.
Match weight_match(const StudioRow& r, float w) {
  float lo = r.least_weight, hi = r.greatest_weight;
  if (w >= lo && w <= hi) return {0, 0};
  if (w >= 400 && w <= 500) {
    if (lo > w && r.starts_at_or_below_500()) return {1, lo - w};
    if (hi < w) return {2, w - hi};
    return {3, lo - w};
  }
  if (w < 400) {
    if (hi < w) return {1, w - hi};
    return {2, lo - w};
  }
  if (lo > w) return {1, lo - w};
  return {2, w - hi};
}

struct StudioCache {
  std::mutex mu;
  std::map<std::pair<int, float>, TypefaceRef> faces;
};

StudioCache& studio_cache() {
  static StudioCache c;
  return c;
}

}  // namespace

std::vector<int> studio_faces(std::string_view name, bool italic, float weight) {
  auto rows = studio_rows();
  std::vector<int> named;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (ascii_iequal(rows[i].family, name)) named.push_back(static_cast<int>(i));
  }
  std::vector<int> styled;
  for (int i : named) {
    if (rows[i].italic == italic) styled.push_back(i);
  }
  // Slant is a preference: a family without the requested slant still matches through its other
  // rows.
  if (styled.empty()) styled = named;
  std::vector<int> out;
  std::optional<Match> best;
  for (int i : styled) {
    Match m = weight_match(rows[i], weight);
    if (!best || m < *best) best = m;
  }
  for (int i : styled) {
    // Ties are kept on purpose, because the latin and latin-ext rows of one face score the same
    // and both are needed.
    if (weight_match(rows[i], weight) == *best) out.push_back(i);
  }
  return out;
}

TypefaceRef studio_typeface(int row, float weight) {
  auto rows = studio_rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  const StudioRow& r = rows[row];
  // Clamping before the key is built lets 900 and 1000 on a 100..900 row share one entry.
  float w = std::clamp(weight, r.least_weight, r.greatest_weight);
  StudioCache& cache = studio_cache();
  std::lock_guard lock(cache.mu);
  auto key = std::make_pair(row, w);
  if (auto it = cache.faces.find(key); it != cache.faces.end()) return it->second;
  std::vector<VariationSetting> coords(r.fixed_axes.begin(), r.fixed_axes.end());
  coords.push_back({tag('w', 'g', 'h', 't'), w});
  TypefaceRef t = Typeface::from_memory(r.bytes(), coords);
  cache.faces[key] = t;
  return t;
}

std::optional<Resolved> resolve_family(std::string_view name, bool italic, float weight) {
  std::vector<int> rows = studio_faces(name, italic, weight);
  if (!rows.empty()) {
    Resolved r;
    for (int row : rows) {
      if (TypefaceRef t = studio_typeface(row, weight)) r.studio.push_back({row, t});
    }
    // A studio name whose rows all fail to load ends here; the system is not searched for it.
    if (r.studio.empty()) return std::nullopt;
    return r;
  }
  std::string lowered = ascii_lower(name);
  std::string family(name);
  if (lowered == "serif") family = "Times";
  else if (lowered == "sans-serif") family = "Helvetica";
  else if (lowered == "monospace") family = "Courier";
  else if (lowered == "cursive") family = "Apple Chancery";
  else if (lowered == "fantasy") family = "Papyrus";
  else if (lowered == "system-ui" || lowered == "-apple-system") family = ".AppleSystemUIFont";
  else if (lowered == "ui-monospace") return std::nullopt;
  FontStyle style = style_of(weight, italic);
  if (TypefaceRef t = match_family_style(family, style)) return Resolved{{}, t};
  if (name.empty()) return std::nullopt;
  static const std::map<std::string, std::string> kAliases = {
      {"times", "Times New Roman"}, {"arial", "Helvetica"}, {"courier", "Courier New"},
      {"helvetica", "Arial"},       {"courier new", "Courier"}, {"times new roman", "Times"},
  };
  // The lookup uses the name after generic mapping, so "serif" tries "Times" and then "Times New
  // Roman". Only one alias step is taken.
  auto alias = kAliases.find(ascii_lower(family));
  if (alias == kAliases.end()) return std::nullopt;
  if (TypefaceRef t = match_family_style(alias->second, style)) return Resolved{{}, t};
  return std::nullopt;
}

std::optional<std::string> fallback_family(int row, char32_t c) {
  auto rows = studio_rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return std::nullopt;
  TypefaceRef t = studio_typeface(row, rows[row].least_weight);
  return fallback_family_for(t ? t->family_name() : std::string(rows[row].family), c);
}

}  // namespace qv::canvas
