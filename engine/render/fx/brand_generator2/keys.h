// The brand generator's parameter keys, in the order of its step values:
// the shared motion keys, then its own in alphabetical order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::fx::brand_generator2 {

inline constexpr std::array<std::string_view, 118> kKeys = {
    "moves", "__pixelScale", "lookFrameWidth", "motionLoop", "loopDuration", "motionRepeats", "motionPhase",
    "motionSeed", "fieldMode", "fieldBlend", "fieldDrive", "fieldScale", "fieldSpeed", "fieldGap",
    "fieldGapStyle", "fieldScatter", "fieldPalette", "cellRotate", "cellTruchet", "cellSettle", "cellFlip",
    "temporalDither", "tonePump", "paletteMarch", "cascade", "scatterX", "scatterY", "windAngle", "windForce",
    "wobble", "wobbleSpeed", "customRamp", "rampPreset", "motionPoints", "motionAmountKey", "accentColor",
    "accentTint", "anchor", "animCount", "animCycles", "animDraw", "animMarch", "animPulse", "animScan",
    "animStrength", "animTurn", "axes", "bottomLeft", "bottomRight", "caps", "chainAngle", "chainCount",
    "chainDotSize", "chainDots", "chainLeaders", "chainRadius", "chainStep", "construct", "dataLine", "detect",
    "emissiveGain", "enabled", "frameStyle", "gridColumns", "gridStyle", "labelFace", "labelKind", "labelPlace",
    "labelPlate", "labelSize", "labelWords", "labelsOn", "layout", "leadMarks", "lineColor", "linkBend",
    "linkFollow", "linkStyle", "linkWeight", "links", "linksOn", "margin", "markColor", "markFromPicture",
    "markSize", "marker", "maxMarks", "neighbours", "onSubject", "overlayOpacity", "paperColor", "paperOn",
    "pictureBrightness", "pictureClip", "pictureContrast", "pictureGamma", "pictureInk", "pictureMode",
    "pictureStrength", "reach", "readArea", "rulers", "seed", "settle", "sizeByDetail", "softness", "spacing",
    "stroke", "textLayout", "threshold", "topLeft", "topRight", "transparent", "typeColor", "typeFace",
    "typeSize", "typeTracking", "variety",
};

// The value of the key `name` (any name; one outside the list reads nothing).
inline const nlohmann::json* at(const params::Get& values, std::string_view name) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == name) return values.at({name, static_cast<uint16_t>(i)});
  return values.at({name, 0});
}

}  // namespace qv::fx::brand_generator2
