/*
 * Loads whitespace-separated reference cases and converts between doubles and their bit patterns,
 * so that tests compare exact bits.
 */
#include "sound/jsmath/fixture_reader.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qvsound::jsmath::testing {

double FixtureLine::f64(std::size_t i) const {
  // "3ff0000000000000" gives 1.0. A missing token or one that is not hex throws.
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(tokens.at(i), nullptr, 16)));
}

std::size_t FixtureLine::count(std::size_t i) const { return std::stoul(tokens.at(i)); }

std::vector<FixtureLine> read_fixture(const std::string& name) {
  std::vector<FixtureLine> out;
  // If opening fails, the first getline fails too and the result stays empty.
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    FixtureLine fl;
    std::string w;
    while (words >> w) fl.tokens.push_back(w);
    if (!fl.tokens.empty()) out.push_back(std::move(fl));
  }
  return out;
}

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

std::string hex_of(double x) {
  char buf[24];
  // Padding to 16 digits matches the fixture format that f64 reads.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits_of(x)));
  return buf;
}

}  // namespace qvsound::jsmath::testing
