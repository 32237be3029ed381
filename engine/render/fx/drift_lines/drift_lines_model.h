// Test support only: the CPU twin of the drift lines node, frame by frame:
// the same reuse test, seeding and batch plan (the node's own CPU code), and
// the kernels, the plate and the dots in the shaders' f32 steps. It covers
// pixel scale 1 and a source of the output's size; field motion and sound
// moves as far as the shared motion model goes.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/drift_lines/params.h"
#include "render/fx/drift_lines/simulation.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::drift_lines::model {

using Rgba = std::array<float, 4>;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Rgba> px;  // rows from the top
};

class Twin {
 public:
  explicit Twin(BufferLimits limits) : limits_(limits) {}
  // One frame of `values` at `time_s` over `source`, drawn at the source's
  // size, with the step's sound-moves block when it has one.
  Picture frame(const Picture& source, const nlohmann::json& values, double time_s,
                const std::optional<blocks::MovesParams>& moves = std::nullopt);
  void reset() { state_.reset(); }
  // The live lines of the simulation (0 without one).
  size_t live_lines() const;
  double ticks() const { return state_ ? state_->ticks : 0; }
  // Whether a field or moves decision fell within a hair of its edge (or
  // the motion model lacked a case): those frames are not compared bit for bit.
  bool fragile() const { return !flags_.supported || flags_.fragile; }

 private:
  struct State {
    std::optional<double> last_time;
    Fingerprint fingerprint{};
    double width = 0, height = 0, rows = 0, capacity = 0, initial_lines = 0;
    double spawn_distance = 0;
    uint32_t rng = generator_seed;
    double ticks = 0;
    bool warmup_pending = true;
    std::vector<PointState> points;
    std::vector<LineState> lines;
    SimulationState sim{};
  };
  BufferLimits limits_;
  std::optional<State> state_;
  motion::model::Flags flags_;
};

}  // namespace qv::fx::drift_lines::model
