#include "sound/timecode.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace qvsound {

bool read_timecode(const std::string& text, double rate, double* seconds) {
  size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return false;
  const size_t to = text.find_last_not_of(" \t");
  std::string t = text.substr(from, to - from + 1);
  double sign = 1;
  if (t[0] == '+' || t[0] == '-') {
    sign = t[0] == '-' ? -1 : 1;
    t.erase(0, 1);
  }
  if (t.empty()) return false;
  std::vector<std::string> groups;
  if (t.find_first_not_of("0123456789") == std::string::npos) {
    if (t.size() % 2 == 1) t.insert(0, "0");
    while (t.size() < 8) t.insert(0, "00");
    std::vector<std::string> pairs;
    for (size_t i = 0; i < t.size(); i += 2) pairs.push_back(t.substr(i, 2));
    std::string hours;
    for (size_t i = 0; i + 3 < pairs.size(); ++i) hours += pairs[i];
    groups = {hours, pairs[pairs.size() - 3], pairs[pairs.size() - 2], pairs[pairs.size() - 1]};
  } else {
    std::string group;
    for (char c : t) {
      if (c == '.' || c == ':' || c == ';') {
        if (group.empty()) return false;
        groups.push_back(group);
        group.clear();
      } else if (c >= '0' && c <= '9') {
        group += c;
      } else {
        return false;
      }
    }
    if (group.empty()) return false;
    groups.push_back(group);
    if (groups.size() > 4) return false;
    while (groups.size() < 4) groups.insert(groups.begin(), "0");
  }
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = std::strtod(groups[static_cast<size_t>(i)].c_str(), nullptr);
  const double r = rate > 0 ? rate : 24;
  double f = rate > 0 ? std::floor(rate + 0.5) : 24;
  if (f < 2) f = 1;
  const double frames = v[3] + f * ((v[0] * 60 + v[1]) * 60 + v[2]);
  if (!std::isfinite(frames)) return false;
  *seconds = sign * frames / r;
  return true;
}

}  // namespace qvsound
