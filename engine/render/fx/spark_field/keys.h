// The spark field's key table and its readers by name: the shared motion
// keys, then the effect's own in code-unit order. The name index is built
// once per process and then only read.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"
#include "render/shared/motion/keys.h"

namespace qv::fx::spark_field {

inline constexpr std::string_view effect_id = "sparkField";

inline constexpr auto key_names = motion::with_common_keys(std::array<std::string_view, 179>{
    "bgMarks", "blend", "bloom", "bloomSize", "burn", "contrast",
    "desat", "dim", "dustfallAmount", "dustfallAppears", "dustfallBase", "dustfallBlink",
    "dustfallBody", "dustfallDrift", "dustfallDustD", "dustfallDustSize", "dustfallDustTw", "dustfallEdgeAware",
    "dustfallFallLen", "dustfallFallSpeed", "dustfallFeather", "dustfallIrid", "dustfallLinger", "dustfallMist",
    "dustfallOn", "dustfallSat", "dustfallSheen", "dustfallShelter", "dustfallSoft", "dustfallSparkD",
    "dustfallSparkSize", "dustfallSparkTw", "dustfallStarC", "dustfallStarD", "dustfallStreams", "dustfallToneG",
    "dustfallTrail", "edges", "emberAmount", "emberAngle", "emberAppears", "emberBrightness",
    "emberChangeRate", "emberColorA", "emberColorB", "emberColorChange", "emberColorMix", "emberCores",
    "emberCoverage", "emberDash", "emberFill", "emberFolds", "emberFollow", "emberGalaxy",
    "emberGalaxyAngle", "emberGalaxyWidth", "emberLightContrast", "emberOn", "emberOutline", "emberOutlineBeads",
    "emberOutlineLine", "emberOutlineWidth", "emberPalette", "emberRowGap", "emberShimmer", "emberShimmerRate",
    "emberSize", "emberSkyLights", "emberSoft", "emberSpacing", "emberSparkle", "emberStarDrift",
    "emberStars", "emberTexture", "emberTwinkle", "emberWander", "emberWanderSpeed", "enabled",
    "exposure", "finder", "flicker", "glowFrom", "grain", "halo",
    "hue", "lookFinish", "lookSource", "phosphorAfterglow", "phosphorAmount", "phosphorAppears",
    "phosphorBeam", "phosphorBeamRate", "phosphorCols", "phosphorCore", "phosphorDashFill", "phosphorDetail",
    "phosphorFuse", "phosphorGlow", "phosphorHalo", "phosphorHaloR", "phosphorInk", "phosphorJit",
    "phosphorLineW", "phosphorOn", "phosphorPeriod", "phosphorSoft", "phosphorSpread", "phosphorThresh",
    "photo", "prismAmount", "prismAppears", "prismBands", "prismBlacks", "prismBlurLen",
    "prismCa", "prismCaRad", "prismCols", "prismDash", "prismDotGamma", "prismDotSize",
    "prismDotSoft", "prismEdge", "prismGlitB", "prismGlitD", "prismGlitS", "prismGlitch",
    "prismIrid", "prismLife", "prismOn", "prismReroll", "prismSat", "prismShape",
    "prismShift", "prismSoft", "prismStretch", "prismTintAmt", "prismTintH", "prismTintM",
    "prismTintS", "prismTwinkle", "prismUnder", "scan", "seed", "showCutOut",
    "stardustAccent", "stardustAmount", "stardustAppears", "stardustBlink", "stardustColA", "stardustColH",
    "stardustColM", "stardustColS", "stardustDustD", "stardustDustSize", "stardustDustTw", "stardustEdgeGlow",
    "stardustEdgeW", "stardustFillBase", "stardustFillTone", "stardustFog", "stardustFringe", "stardustOn",
    "stardustPersonFill", "stardustRemap", "stardustSilGlow", "stardustSoft", "stardustStarD", "stardustStarGlow",
    "stardustStarSize", "stardustStarTw", "stardustToneBloom", "stardustToneBloomR", "stardustWDark", "stardustWEdge",
    "stardustWHi", "stardustWMid", "subject", "transparent", "vignette"});

// The key of `name`; nothing for a name outside the table.
std::optional<params::Key> named(std::string_view name);

// The value of `name` in `params`; nothing for a name outside the table or
// a key that holds nothing.
const nlohmann::json* by_name(const params::Get& params, std::string_view name);

// The key `look` + `suffix` with the suffix's first character upper-cased
// ("stardust", "personFill" give "stardustPersonFill").
std::string look_key(std::string_view look, std::string_view suffix);

// `by_name` of `look_key`.
const nlohmann::json* lv(const params::Get& params, std::string_view look, std::string_view suffix);

}  // namespace qv::fx::spark_field
