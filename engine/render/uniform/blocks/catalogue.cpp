/*
 * Joins the per-header block lists into one constant array at compile time and hands out a
 * read-only view of it, so callers can walk the 165 block types as one sequence with nothing built
 * at run time.
 */
#include "render/uniform/blocks/catalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "render/uniform/blocks/frame_graph.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/light_play.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/particle.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"
#include "render/uniform/blocks/spark_field.h"

namespace qv::blocks {
namespace {

template <size_t... N>
constexpr auto join(const BlockInfo (&... lists)[N]) {
  std::array<BlockInfo, (N + ...)> out{};
  // The comma fold runs left to right, so `at` holds the sum of the sizes already copied: 0 for
  // shared, 11 for frame graph, 22 for helpers.
  size_t at = 0;
  ((std::copy(std::begin(lists), std::end(lists), out.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
  return out;
}

constexpr auto catalogue = join(shared_blocks, frame_graph_blocks, helpers_blocks, print_blocks, overlay_blocks,
                                mosaic_blocks, glyph_blocks, light_blocks, particle_blocks, spark_field_blocks,
                                light_play_blocks);

}  // namespace

std::span<const BlockInfo> all_blocks() { return catalogue; }

}  // namespace qv::blocks
