/*
 * Holds the product's table from effect id to constructor and answers lookups against it. Each row
 * pairs an id with a function from that effect's module, and glyph_matrix supplies two rows,
 * glyphMatrix and symbolMatrix. The table is constexpr and is checked for order while compiling,
 * so nothing has to be registered at startup. registry() exposes the rows for listing, while
 * node() hands the same rows to node_in, which does the matching and the building. A new effect
 * needs its include, its row in byte order and a larger array size.
 */
#include "render/node/registry.h"

#include <array>

#include "render/fx/ascii/ascii.h"
#include "render/fx/ascii_ghost/ascii_ghost.h"
#include "render/fx/block_mosaic/block_mosaic.h"
#include "render/fx/blockify/blockify.h"
#include "render/fx/brand_generator2/brand_generator2.h"
#include "render/fx/bricks/bricks.h"
#include "render/fx/capsule_cloud/capsule_cloud.h"
#include "render/fx/cctv/cctv.h"
#include "render/fx/contour/contour.h"
#include "render/fx/contour_map/contour_map.h"
#include "render/fx/contour_type/contour_type.h"
#include "render/fx/cross_stitch/cross_stitch.h"
#include "render/fx/crosshatch/crosshatch.h"
#include "render/fx/crt_screen/crt_screen.h"
#include "render/fx/crystal/crystal.h"
#include "render/fx/data_hatch/data_hatch.h"
#include "render/fx/dither/dither.h"
#include "render/fx/dithertext/dithertext.h"
#include "render/fx/drift_lines/drift_lines.h"
#include "render/fx/edge/edge.h"
#include "render/fx/ember_veil/ember_veil.h"
#include "render/fx/embroidery/embroidery.h"
#include "render/fx/film_prism/film_prism.h"
#include "render/fx/glass_dispersion/glass_dispersion.h"
#include "render/fx/glitch/glitch.h"
#include "render/fx/glitch_grid/glitch_grid.h"
#include "render/fx/glyph_matrix/glyph_matrix.h"
#include "render/fx/glyph_studio/glyph_studio.h"
#include "render/fx/grid_glyph/grid_glyph.h"
#include "render/fx/halftone/halftone.h"
#include "render/fx/holo/holo.h"
#include "render/fx/hud_tracker/hud_tracker.h"
#include "render/fx/inscribe/inscribe.h"
#include "render/fx/kilim/kilim.h"
#include "render/fx/kinetic_trace/kinetic_trace.h"
#include "render/fx/light_play/light_play.h"
#include "render/fx/matrix/matrix.h"
#include "render/fx/number_field/number_field.h"
#include "render/fx/outline/outline.h"
#include "render/fx/paper_print/paper_print.h"
#include "render/fx/particle_brush/particle_brush.h"
#include "render/fx/pattern/pattern.h"
#include "render/fx/pixel_code/pixel_code.h"
#include "render/fx/pixel_dither/pixel_dither.h"
#include "render/fx/pixel_poster/pixel_poster.h"
#include "render/fx/pixel_sort/pixel_sort.h"
#include "render/fx/prism_light/prism_light.h"
#include "render/fx/quadtree_zoom/quadtree_zoom.h"
#include "render/fx/rain_reveal/rain_reveal.h"
#include "render/fx/retro_matrix/retro_matrix.h"
#include "render/fx/ribbon_scan/ribbon_scan.h"
#include "render/fx/riso/riso.h"
#include "render/fx/riso_glow/riso_glow.h"
#include "render/fx/scatter_mosaic/scatter_mosaic.h"
#include "render/fx/spark_field/spark_field.h"
#include "render/fx/stardust/stardust.h"
#include "render/fx/stitch_poster/stitch_poster.h"
#include "render/fx/thermal/thermal.h"
#include "render/fx/threshold/threshold.h"
#include "render/fx/tone_geometry/tone_geometry.h"
#include "render/fx/vector_tiling/vector_tiling.h"
#include "render/fx/vhs/vhs.h"
#include "render/fx/voronoi/voronoi.h"
#include "render/fx/wave/wave.h"
#include "render/fx/word_mosaic/word_mosaic.h"

namespace qv {

namespace {

// Adding an effect: put its constructor in its row (and its module's header
// above and its folder in this folder's CMakeLists).
constexpr std::array<RegistryEntry, 66> table{{
    {"ascii", fx::ascii::node},
    {"asciiGhost", fx::ascii_ghost::node},
    {"blockMosaic", fx::block_mosaic::node},
    {"blockify", fx::blockify::node},
    {"brandGenerator2", fx::brand_generator2::node},
    {"bricks", fx::bricks::node},
    {"capsuleCloud", fx::capsule_cloud::node},
    {"cctv", fx::cctv::node},
    {"contour", fx::contour::node},
    {"contourMap", fx::contour_map::node},
    {"contourType", fx::contour_type::node},
    {"crossStitch", fx::cross_stitch::node},
    {"crosshatch", fx::crosshatch::node},
    {"crtScreen", fx::crt_screen::node},
    {"crystal", fx::crystal::node},
    {"dataHatch", fx::data_hatch::node},
    {"dither", fx::dither::node},
    {"dithertext", fx::dithertext::node},
    {"driftLines", fx::drift_lines::node},
    {"edge", fx::edge::node},
    {"emberVeil", fx::ember_veil::node},
    {"embroidery", fx::embroidery::node},
    {"filmPrism", fx::film_prism::node},
    {"glassDispersion", fx::glass_dispersion::node},
    {"glitch", fx::glitch::node},
    {"glitchGrid", fx::glitch_grid::node},
    {"glyphMatrix", fx::glyph_matrix::node},
    {"glyphStudio", fx::glyph_studio::node},
    {"gridGlyph", fx::grid_glyph::node},
    {"halftone", fx::halftone::node},
    {"holo", fx::holo::node},
    {"hudTracker", fx::hud_tracker::node},
    {"inscribe", fx::inscribe::node},
    {"kilim", fx::kilim::node},
    {"kineticTrace", fx::kinetic_trace::node},
    {"lightPlay", fx::light_play::node},
    {"matrix", fx::matrix::node},
    {"numberField", fx::number_field::node},
    {"outline", fx::outline::node},
    {"paperPrint", fx::paper_print::node},
    {"particleBrush", fx::particle_brush::node},
    {"pattern", fx::pattern::node},
    {"pixelCode", fx::pixel_code::node},
    {"pixelDither", fx::pixel_dither::node},
    {"pixelPoster", fx::pixel_poster::node},
    {"pixelSort", fx::pixel_sort::node},
    {"prismLight", fx::prism_light::node},
    {"quadtreeZoom", fx::quadtree_zoom::node},
    {"rainReveal", fx::rain_reveal::node},
    {"retroMatrix", fx::retro_matrix::node},
    {"ribbonScan", fx::ribbon_scan::node},
    {"riso", fx::riso::node},
    {"risoGlow", fx::riso_glow::node},
    {"scatterMosaic", fx::scatter_mosaic::node},
    {"sparkField", fx::spark_field::node},
    {"stardust", fx::stardust::node},
    {"stitchPoster", fx::stitch_poster::node},
    {"symbolMatrix", fx::glyph_matrix::symbol_node},
    {"thermal", fx::thermal::node},
    {"threshold", fx::threshold::node},
    {"toneGeometry", fx::tone_geometry::node},
    {"vectorTiling", fx::vector_tiling::node},
    {"vhs", fx::vhs::node},
    {"voronoi", fx::voronoi::node},
    {"wave", fx::wave::node},
    {"wordMosaic", fx::word_mosaic::node},
}};

// Compares each id with the one before it. Because less-than is transitive, strictly rising
// neighbours prove the whole table sorted and free of duplicates. The order is by bytes, so
// capitals come before small letters: blockMosaic precedes blockify, since M is 0x4D and i is
// 0x69, and crossStitch precedes crosshatch for the same reason. An id that is a prefix of another
// comes first, as glitch does before glitchGrid. Alphabetical sorting that ignores case would put
// some of these rows in the wrong place.
constexpr bool sorted_by_bytes() {
  // Starts at 1 so that the row at i - 1 exists. The test is a negated less-than, so equal ids
  // fail as well as descending ones.
  for (size_t i = 1; i < table.size(); ++i)
    if (!(table[i - 1].id < table[i].id)) return false;
  return true;
}
// Stops the build on a misplaced or repeated id. It also catches an array size larger than the
// number of rows: the spare rows at the end are value-initialized, and their empty id does not
// sort after wordMosaic. Too many rows for the size already fail as excess initializers.
static_assert(sorted_by_bytes(), "registry ids are unique and ascending by their bytes");

}  // namespace

// The span views the constexpr table directly, so it copies nothing, stays valid for the whole run
// and gives read-only rows in id order.
std::span<const RegistryEntry> registry() { return table; }

// Builds a new node on each call and passes its ownership to the caller. The result is null for an
// id that no row matches, so callers must check it before use. The match is exact: case, trailing
// spaces and length all count. Passing the table as an argument keeps the lookup itself
// independent of the product's rows, so node_in can also run over another table.
std::unique_ptr<Node> node(Gpu& gpu, std::string_view id) { return node_in(registry(), gpu, id); }

}  // namespace qv
