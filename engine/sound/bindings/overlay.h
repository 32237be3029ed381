// Overlay: the parameter writes a step's bindings make for one block, applied
// by the engine over the step's parameters before it draws. Built by
// BindingPlayer::overlay_at (player.h); nothing in the step is changed here.
//
// For each enabled binding with an "fx" target: the current value at the
// target path moves toward "to" (or a default aim between "min" and "max")
// by the binding's value, or is scaled by the mark's size factor for the
// "placement" style; a "check" binding switches a boolean. A path that does
// not resolve, a value of the wrong kind or a missing signal skips that
// binding only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qvsound {

// A written parameter value: a number or a boolean.
using Param = std::variant<double, bool>;

struct Overlay {
  struct Write {
    std::vector<std::string> path;  // first segment "params" or "mix"
    Param value;
  };

  std::vector<Write> writes;     // at most one per path, in order of first write
  std::uint64_t write_count = 0;  // calls of write(), repeats included
  std::uint64_t blocks = 0;       // blocks the player stepped for this overlay

  // Replaces the value of an equal path, else appends.
  void write(const std::vector<std::string>& path, Param value);
};

// The size factor of the placement style for amount a and mark code m;
// 1.0 at rest.
double placement_scale(double a, double m);

}  // namespace qvsound
