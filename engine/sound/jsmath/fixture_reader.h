// Test helper: reads the reference files in fixtures/, one case per line,
// numbers as 16 hex digits of their f64 bits (counts in decimal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsound::jsmath::testing {

struct FixtureLine {
  std::vector<std::string> tokens;
  double f64(std::size_t i) const;       // token i as f64 bits
  std::size_t count(std::size_t i) const;  // token i as a decimal count
};

// Lines of fixtures/<name>; empty when the file cannot be read.
std::vector<FixtureLine> read_fixture(const std::string& name);

std::uint64_t bits_of(double x);
std::string hex_of(double x);

}  // namespace qvsound::jsmath::testing
