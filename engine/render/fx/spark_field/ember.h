// The ember look's lattice, colours and uniform block. Pure functions; any
// thread.
#pragma once

#include <array>

#include "render/fx/spark_field/color.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/uniform/blocks/spark_field.h"

namespace qv::fx::spark_field {

struct EmberLattice {
  double unit = 0;     // min(W, H) / 1080
  double pitch_x = 0;  // pixels between points along a row
  double pitch_y = 0;  // pixels between rows
  double cos = 1, sin = 0;
  double columns = 0, rows = 0;
};

// Colour now, other colour, core now, other core; display values.
using EmberColors = std::array<Rgb, 4>;

EmberLattice ember_lattice(const params::Get& params, Size size);
EmberColors ember_colors(const params::Get& params, double time_s);
blocks::LookParams pack_ember(const params::Get& params, Size size, const EmberLattice& lattice, bool matte,
                              double t, double amount);

}  // namespace qv::fx::spark_field
