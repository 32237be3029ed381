// The parameters of each effect that are lengths in pixels: the frame's
// parameter resolution multiplies them by the document's render scale and
// projects them onto the output width of a look.
#pragma once

#include <span>
#include <string_view>

namespace qv::keys {

// The pixel-measured parameter keys of an effect id, in table order; empty
// for ids outside the table. The texts are static.
std::span<const std::string_view> pixel_keys(std::string_view effect_id);

}  // namespace qv::keys
