// The CCTV HUD ("cctv.hud"): the transparent overlay the cctv effect lays
// over its monitor picture: frame and corner brackets, header and footer
// texts, warning sign, folder icons, the call-outs (source box, leader,
// destination box cut out of the picture, label plate) and a crosshair.
//
// Drawn on a private canvas; a pure function of the request, any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/shared/callouts/callouts.h"

namespace qv::pictures::cctv {

// The request {"width", "height", "unit", "params"} to picture bytes
// (rgba8unorm, straight alpha, head {}). Fails with "cctv.hud: a width" or
// "cctv.hud: a height" when a size is not a non-negative whole JSON number,
// or with the canvas's own text.
Result<std::string> hud(const nlohmann::json& request);

// The text of a truthy value: nothing for nothing, null, false, 0, NaN and
// "", else its script text, array elements that give nothing counting as "".
std::optional<std::string> truthy_text(const nlohmann::json* value);

// The label plate's text of a call-out: its own truthy "label", else "FACE"
// for a face call-out, else the best detected object's label, else a code
// made from its destination and index.
std::string callout_label(const callouts::Resolved& callout, const nlohmann::json* detected_objects);

}  // namespace qv::pictures::cctv
