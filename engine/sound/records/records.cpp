/*
 * Builds the low-band reason text by appending band_list's result to the prefix.
 */
#include "sound/records/records.h"

namespace qvsound {

std::string low_bands_reason(std::uint8_t tag_mask) {
  std::string out(reason_low_bands_prefix);
  out += detector::band_list(tag_mask);
  return out;
}

}  // namespace qvsound
