// JPEG data URLs of 8-bit RGBA pictures (the fourth byte is ignored).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvdesigner {

// "data:image/jpeg;base64,<standard Base64>" of the picture encoded at
// `quality` (0..1); empty for a zero size, no pixels or an encoder failure.
std::string rgba8_to_jpeg_data_url(const uint8_t* rgba, uint32_t width, uint32_t height, float quality);

// Standard Base64 without line breaks.
std::string base64(std::string_view bytes);

}  // namespace qvdesigner
