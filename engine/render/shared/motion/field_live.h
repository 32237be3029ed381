// Whether a step's field-motion settings do anything: the outline effect asks
// it to decide whether its cell grid carries a tone lane, and other effects
// ask it before they pay for field work. Pure; any thread.
#pragma once

#include "render/params/params.h"

namespace qv::outline {

// True when "fieldMode" names a known mode other than "off", any of
// "fieldGap", "cellRotate", "cellTruchet", "fieldScatter", "cellSettle",
// "temporalDither", "tonePump", "paletteMarch", "cascade" or "cellFlip" is
// above 0.001 after clamping, or "fieldPalette" names a palette. The blend,
// drive, scale, speed and gap style alone never count.
bool has_field_motion(const params::Get& params);

}  // namespace qv::outline
