/*
 * Answers which parameter keys are registered for an effect id, entirely from compile-time data.
 * One array per effect holds its key names, and a table pairs the id text with a span over that
 * array. The lookup walks the table from the front and hands back the matching span without
 * copying. Arrays and table have static storage and are never written, so results stay valid for
 * the whole run and calls share no mutable state.
 */
#include "render/keys/keys.h"

#include <array>

namespace qv::keys {

namespace {

using namespace std::string_view_literals;

// These arrays must stay at namespace scope: the table keeps spans over them, and a constexpr span
// can only refer to objects with static storage. The element type and length are deduced from the
// literals, so this one is an array of one string_view. The sv suffix matters, because plain
// quotes would deduce const char* and the array would no longer convert to the span in Entry.
constexpr std::array edge{"lineWidth"sv};
constexpr std::array riso{"dotSpacing"sv, "driftX"sv, "driftY"sv};
constexpr std::array wave{"lineWidth"sv, "amplitude"sv};
// Lists share nothing with each other. Keys such as scatterX or wobble that several effects use
// are written out in each list, so adding one here leaves dither, pattern or halftone as they
// were.
constexpr std::array ascii{"scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv};
constexpr std::array kilim{"stitchSize"sv};
constexpr std::array bricks{"blockSize"sv, "bevelWidth"sv};
constexpr std::array dither{"scale"sv, "scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv};
constexpr std::array glitch{"stripHeight"sv, "maxShift"sv, "dragLength"sv, "maskPad"sv};
constexpr std::array matrix{"cellSize"sv};
constexpr std::array contour{"lineWidth"sv};
constexpr std::array crystal{"cellSize"sv};
constexpr std::array outline{"cellSize"sv, "strokeWidth"sv, "starSize"sv};
constexpr std::array pattern{"cellSize"sv, "scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv};
constexpr std::array voronoi{"cellSize"sv, "edgeWidth"sv};
constexpr std::array blockify{"blockSize"sv, "borderWidth"sv};
// The order written here is the order callers receive. The test compares these seven keys position
// by position, so moving one fails it just as removing one does.
constexpr std::array halftone{"spacing"sv, "scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv, "grainSize"sv, "offRegister"sv};
constexpr std::array inscribe{"cellSize"sv};
constexpr std::array risoGlow{"blockSize"sv, "gap"sv, "driftX"sv, "driftY"sv, "scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv};
constexpr std::array crtScreen{"gridSize"sv};
constexpr std::array dataHatch{"gridSize"sv, "glowSize"sv};
constexpr std::array filmPrism{"prismLength"sv, "aberration"sv, "halationBlur"sv};
constexpr std::array gridGlyph{"cellSize"sv, "strokeWidth"sv, "spacing"sv};
constexpr std::array pixelCode{"cellSize"sv, "dividerThickness"sv, "bgPatternSize"sv};
constexpr std::array pixelSort{"streak"sv};
constexpr std::array asciiGhost{"cell"sv, "glow"sv};
constexpr std::array contourMap{"detail"sv, "glyphSize"sv, "lineWidth"sv};
constexpr std::array crosshatch{"lineWidth"sv};
constexpr std::array dithertext{"cellSize"sv, "spacing"sv, "ditherPixelSize"sv};
constexpr std::array embroidery{"gridSize"sv, "shadowBlur"sv};
constexpr std::array glitchGrid{"cellSize"sv, "strokeWidth"sv, "spacing"sv};
constexpr std::array paperPrint{"blockSize"sv, "scanlineSpacing"sv, "verticalLineSpacing"sv, "scanlineThickness"sv, "verticalLineThickness"sv};
constexpr std::array ribbonScan{"colWidth"sv, "shiftAmount"sv, "capsuleWidth"sv, "capsuleHeight"sv};
constexpr std::array wordMosaic{"cellSize"sv, "spacing"sv, "subjectStackOffsetX"sv, "subjectStackOffsetY"sv};
constexpr std::array blockMosaic{"blockSize"sv, "streakWidth"sv};
constexpr std::array contourType{"cell"sv};
constexpr std::array crossStitch{"cellSize"sv, "shadowBlur"sv};
// Holds the same six keys in the same order as symbolMatrix, but as a separate array; a key meant
// for both has to be edited in both places.
constexpr std::array glyphMatrix{"spacing"sv, "dotSpacing"sv, "lineWidth"sv, "randOffset"sv, "sway"sv, "edgeFlow"sv};
constexpr std::array glyphStudio{"cellSize"sv, "bend"sv, "waveLength"sv, "bendSoftness"sv, "boxLine"sv, "boxInset"sv, "gap"sv, "drift"sv};
constexpr std::array numberField{"density"sv, "minSize"sv, "maxSize"sv, "spacing"sv, "lineWidth"sv};
constexpr std::array pixelDither{"blockSize"sv, "scatterX"sv, "scatterY"sv, "windForce"sv, "wobble"sv};
constexpr std::array pixelPoster{"cellSize"sv};
constexpr std::array retroMatrix{"spacing"sv, "dotSpacing"sv, "randOffset"sv, "sway"sv};
constexpr std::array capsuleCloud{"capsuleHeight"sv, "borderRadius"sv, "capsuleGap"sv, "rowGap"sv};
constexpr std::array quadtreeZoom{"minBoxSize"sv, "maxBoxSize"sv, "borderWidth"sv};
constexpr std::array stitchPoster{"stitch"sv};
constexpr std::array symbolMatrix{"spacing"sv, "dotSpacing"sv, "lineWidth"sv, "randOffset"sv, "sway"sv, "edgeFlow"sv};
constexpr std::array toneGeometry{"spacing"sv, "lineWidth"sv, "ringWidth"sv};
constexpr std::array vectorTiling{"gridSize"sv, "strokeWidth"sv};
constexpr std::array particleBrush{"size"sv};
constexpr std::array scatterMosaic{"cell"sv};
// The test spells out all ten of these keys, so a change here needs the same change there.
constexpr std::array brandGenerator2{"blockSize"sv, "minDistance"sv, "connectionMaxDistance"sv, "connectionWeight"sv, "minRadius"sv, "maxRadius"sv, "strokeWidth"sv, "labelSize"sv, "chainBaseRadius"sv, "chainMarkerSize"sv};
// A new effect takes two steps: an array here and an Entry in the table below. With the array
// alone the id is not found and its lookup comes back empty.
constexpr std::array glassDispersion{"blockSize"sv};

// One table row, made of two views that own nothing. The span has no fixed length, so a one-key
// list like edge and a ten-key list like brandGenerator2 fit the same row type and can sit in one
// array.
struct Entry {
  // Compared by length and bytes, so it has to match the caller's id exactly, including case.
  std::string_view id;
  std::span<const std::string_view> keys;
};

// Keyed by registry id: the brand generator's id is "brandGenerator2".
constexpr std::array table{
    Entry{"edge"sv, edge},
    Entry{"riso"sv, riso},
    Entry{"wave"sv, wave},
    Entry{"ascii"sv, ascii},
    Entry{"kilim"sv, kilim},
    Entry{"bricks"sv, bricks},
    Entry{"dither"sv, dither},
    Entry{"glitch"sv, glitch},
    Entry{"matrix"sv, matrix},
    Entry{"contour"sv, contour},
    Entry{"crystal"sv, crystal},
    Entry{"outline"sv, outline},
    Entry{"pattern"sv, pattern},
    Entry{"voronoi"sv, voronoi},
    Entry{"blockify"sv, blockify},
    Entry{"halftone"sv, halftone},
    Entry{"inscribe"sv, inscribe},
    Entry{"risoGlow"sv, risoGlow},
    Entry{"crtScreen"sv, crtScreen},
    Entry{"dataHatch"sv, dataHatch},
    Entry{"filmPrism"sv, filmPrism},
    Entry{"gridGlyph"sv, gridGlyph},
    Entry{"pixelCode"sv, pixelCode},
    Entry{"pixelSort"sv, pixelSort},
    Entry{"asciiGhost"sv, asciiGhost},
    Entry{"contourMap"sv, contourMap},
    Entry{"crosshatch"sv, crosshatch},
    Entry{"dithertext"sv, dithertext},
    Entry{"embroidery"sv, embroidery},
    Entry{"glitchGrid"sv, glitchGrid},
    Entry{"paperPrint"sv, paperPrint},
    Entry{"ribbonScan"sv, ribbonScan},
    Entry{"wordMosaic"sv, wordMosaic},
    Entry{"blockMosaic"sv, blockMosaic},
    Entry{"contourType"sv, contourType},
    Entry{"crossStitch"sv, crossStitch},
    Entry{"glyphMatrix"sv, glyphMatrix},
    Entry{"glyphStudio"sv, glyphStudio},
    Entry{"numberField"sv, numberField},
    Entry{"pixelDither"sv, pixelDither},
    Entry{"pixelPoster"sv, pixelPoster},
    Entry{"retroMatrix"sv, retroMatrix},
    Entry{"capsuleCloud"sv, capsuleCloud},
    Entry{"quadtreeZoom"sv, quadtreeZoom},
    Entry{"stitchPoster"sv, stitchPoster},
    Entry{"symbolMatrix"sv, symbolMatrix},
    Entry{"toneGeometry"sv, toneGeometry},
    Entry{"vectorTiling"sv, vectorTiling},
    Entry{"particleBrush"sv, particleBrush},
    Entry{"scatterMosaic"sv, scatterMosaic},
    Entry{"brandGenerator2"sv, brandGenerator2},
    Entry{"glassDispersion"sv, glassDispersion},
};

}  // namespace

// Linear search in table order that stops at the first equal id; a second row with the same id
// would never be reached. Ids match as a whole, not by prefix: "brandGenerator" does not find
// "brandGenerator2", and "Edge" does not find "edge".
std::span<const std::string_view> pixel_keys(std::string_view effect_id) {
  for (const Entry& e : table)
    if (e.id == effect_id) return e.keys;
  // An unknown id is not an error: the caller gets an empty span and a loop over it runs zero
  // times. Each row lists at least one key, so an empty result means the id has no row.
  return {};
}

}  // namespace qv::keys
