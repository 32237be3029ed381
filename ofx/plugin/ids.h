// `Ids`: the "key=value;key=value" record a layer keeps in its hidden text
// parameter "L<n>_ids" (and the sound panel in "sndIds"). Pairs keep their
// order, keys may repeat and lookups take the first. There is no escaping:
// keys never hold "=" or ";", values never hold ";". Reading splits at every
// ";" and each piece at its first "="; a piece without "=" is skipped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvofx {

class Ids {
 public:
  static Ids parse(const std::string& text);

  // The first value of `key`, or the empty text.
  std::string get(const std::string& key) const;
  bool has(const std::string& key) const;
  // Replaces the first value of `key`, or inserts the pair first.
  void set_first(const std::string& key, const std::string& value);
  void add(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }
  std::string text() const;
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace qvofx
