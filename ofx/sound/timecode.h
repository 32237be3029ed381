// Reading a typed song start: "[+|-]hh:mm:ss:ff" with ".", ":" or ";"
// between groups (missing leading groups are 0), or digits only, read in
// pairs from the right ("0130" is 1 second and 30 frames). Pure.
#pragma once

#include <string>

namespace qvsound {

// The time in seconds the text names at `rate` frames a second (24 when not
// positive); false for a text that cannot be read (empty, a letter, an empty
// group, more than four groups).
bool read_timecode(const std::string& text, double rate, double* seconds);

}  // namespace qvsound
