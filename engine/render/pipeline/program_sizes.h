// The size of every program this process made a shader module of: its
// label and the bytes of its text as compiled (bundled, with the variant's
// and the arithmetic's edits). For benchmarks; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

struct ProgramSize {
  std::string label;
  size_t wgsl_bytes = 0;
};

std::vector<ProgramSize> program_sizes();

}  // namespace qv
