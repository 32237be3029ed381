// Song files through `decode`, the container guessed from the bytes alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sound/decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = qvsound::decode(std::vector<std::uint8_t>(data, data + size), std::nullopt);
  if (decoded.ok()) (void)std::move(*decoded).studio_track();
  return 0;
}
