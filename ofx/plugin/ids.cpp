/*
 * Reads an id record into a list of pairs and writes it back; pieces without "=" are dropped on
 * the way in, so text() need not return exactly what parse was given.
 */
#include "plugin/ids.h"

namespace qvofx {

Ids Ids::parse(const std::string& text) {
  Ids ids;
  size_t start = 0;
  // After the last piece `start` is size + 1, which ends the loop. An empty text still gets one
  // pass, whose empty piece adds nothing.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos) ids.add(piece.substr(0, eq), piece.substr(eq + 1));
    start = end + 1;
  }
  return ids;
}

std::string Ids::get(const std::string& key) const {
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return {};
}

bool Ids::has(const std::string& key) const {
  for (const auto& p : pairs_) {
    if (p.first == key) return true;
  }
  return false;
}

void Ids::set_first(const std::string& key, const std::string& value) {
  for (auto& p : pairs_) {
    if (p.first == key) {
      p.second = value;
      return;
    }
  }
  pairs_.insert(pairs_.begin(), {key, value});
}

std::string Ids::text() const {
  std::string out;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (i) out += ";";
    out += pairs_[i].first + "=" + pairs_[i].second;
  }
  return out;
}

}  // namespace qvofx
