// The spark field's frame values: the shared block, the looks' blocks, the
// history clock, the active looks and the glow chain's shape. Pure
// functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "render/fx/spark_field/color.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/uniform/blocks/frame_graph.h"
#include "render/uniform/blocks/spark_field.h"

namespace qv::fx::spark_field {

// Drawing order; later looks land over earlier ones.
inline constexpr std::array<std::string_view, 5> drawing_order = {"prism", "stardust", "ember", "phosphor",
                                                                  "dustfall"};

// The look's amount when its on key is the JSON true and its amount is above
// 0.001; 0 otherwise.
double look_amount(const params::Get& params, std::string_view look);
// The looks of `drawing_order` whose amount is above 0.
std::vector<std::string_view> active_looks(const params::Get& params);
// "all" 0, "highlights" 1, "midtones" 2, "shadows" 3, "edges" 4; else -1.
int appears_index(const params::Get& params, std::string_view look);
// Whether the look draws onto a cleared target: alone, for an appears choice,
// or as the first of `active` (its active looks) straight into the emit pass.
bool drawn_on_cleared(const params::Get& params, std::string_view look,
                      const std::vector<std::string_view>& active);
// Whether the look's own program binds the sampler `binding`.
bool views_need(std::string_view look, std::string_view binding);

struct MemoryClock {
  double dt = 0;
  double keep = 0;
  bool advance = true;
};
MemoryClock memory_clock(bool has_last, double last, double now, double hold);

// max(1, ceil(side / 4)) and max(1, ceil(side / 2)).
Size quarter(Size full);
Size half(Size full);

blocks::Shared pack_shared(const params::Get& params, Size size, double t, bool person);
blocks::Guide pack_guide(const params::Get& params);
blocks::BlurLeg blur_leg(double x, double y, double radius);

blocks::ParamsStardust pack_stardust(const params::Get& params, double amount);
blocks::Veil pack_veil(const params::Get& params, const MemoryClock& m);
blocks::Params pack_dustfall(const params::Get& params, double amount);
blocks::Cells pack_phosphor_cells(const params::Get& params, double keep);
blocks::ParamsPhosphor pack_phosphor(const params::Get& params, double amount);
blocks::Prism pack_prism(const params::Get& params, double amount);
// Phosphor dash cells and prism dot cells for the frame.
Size phosphor_cells(const params::Get& params, Size size);
Size prism_cells(const params::Get& params, Size size);
// The stardust star table: the star-grid cells from one before the frame's
// first in each axis (left of it and below it) to past its far edges (at
// most `max_side` a side); the stardust pass works out a cell outside it
// itself.
inline constexpr uint32_t star_table_side = 1024;
Size star_cells(const blocks::ParamsStardust& u, Size size, uint32_t max_side = star_table_side);
// Whether the table of star_cells holds every cell the stardust pass reads
// (none cut by `max_side`), so the pass may read it without a bounds check.
// False too for a star grid below one cell across.
bool star_table_whole(const blocks::ParamsStardust& u, Size size, uint32_t max_side = star_table_side);

struct GlowLevels {
  std::vector<Size> levels;
  uint32_t skipped = 0;
};
GlowLevels glow_levels(Size size);

struct GlowShape {
  double radius = 1;
  double decay = 0.5;
};
GlowShape glow_shape(const params::Get& params, bool person);

blocks::Light pack_light(const params::Get& params, Size light, bool person, double t);
blocks::Comp pack_comp(const params::Get& params, const blocks::Light& light, double t);
blocks::MixParams pack_mix(const params::Get& params, std::string_view look, int appears, Size size);

// sRGB decode of one display value.
double linear(double c);

}  // namespace qv::fx::spark_field
