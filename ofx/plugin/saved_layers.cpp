#include "plugin/saved_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound/json_text.h"

namespace qvofx {
namespace {

using qvsound::split;

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// A mix number: text that is no number reads as 0, one that is not finite
// ("nan", "inf") takes the default.
double unit_or(const std::string& text, double fallback) {
  const double v = std::atof(text.c_str());
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
}

}  // namespace

void add_sentence(std::string& note, const std::string& sentence) {
  if (!note.empty()) note += " ";
  note += sentence;
}

std::vector<SavedLayer> read_saved_layers(const std::string& text, std::string& note) {
  std::vector<SavedLayer> records;
  for (const std::string& line : split(text, '\n')) {
    const std::vector<std::string> f = split(line, '\t');
    if (f[0] == "L" && f.size() >= 8) {
      SavedLayer in;
      in.effect = f[1];
      in.look = f[2];
      in.enabled = f[3] != "0";
      in.blend = f[4];
      in.opacity = unit_or(f[5], SavedLayer{}.opacity);
      in.appears = f[6];
      in.softness = unit_or(f[7], SavedLayer{}.softness);
      records.push_back(in);
    } else if (f[0] == "V" && f.size() >= 3 && !records.empty()) {
      records.back().values.emplace_back(f[1], unescape(f[2]));
    } else if (f[0] == "N" && f.size() >= 2) {
      add_sentence(note, unescape(f[1]));
    }
  }
  return records;
}

}  // namespace qvofx
