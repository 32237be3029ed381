#include "sound/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvsound {
namespace {

// Length of the valid UTF-8 sequence at `p`, or the length of its longest
// valid prefix negated (at least -1) when it is invalid.
int utf8_length(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (static_cast<size_t>(i) >= left) return -i;
    const unsigned char b = p[i];
    const unsigned char low = i == 1 ? lo : 0x80;
    const unsigned char high = i == 1 ? hi : 0xBF;
    if (b < low || b > high) return -i;
  }
  return need + 1;
}

}  // namespace

std::string json_number(double x) {
  if (!std::isfinite(x)) return "0";
  char text[40];
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(text, sizeof text, "%.*g", p, x);
    if (std::strtod(text, nullptr) == x) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

std::string json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = p[i];
    if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      const int n = utf8_length(p + i, text.size() - i);
      if (n > 0) {
        out.append(text.substr(i, static_cast<size_t>(n)));
        i += static_cast<size_t>(n);
      } else {
        out += "\xEF\xBF\xBD";
        i += static_cast<size_t>(-n);
      }
    }
  }
  out += '"';
  return out;
}

double snap(double value, double step, double min, double max) {
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.10g", step > 0 ? step : 0.01);
  const char* dot = std::strchr(shown, '.');
  const int decimals = dot ? static_cast<int>(std::strlen(dot + 1)) + 3 : 3;
  double v = std::isfinite(value) ? value : min;
  if (step > 0) v = std::floor(v / step + 0.5) * step;
  v = std::max(std::min(v, max), min);
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return std::strtod(text, nullptr);
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (true) {
    size_t to = text.find(at, from);
    pieces.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return pieces;
}

}  // namespace qvsound
