// The thermal node's history between frames, without its textures: which
// target of each ping-pong pair is this frame's, whether motion energy may
// be read, whether the feedback starts afresh, the frame count and the last
// time; and the plan of one frame's passes drawn from it. The node and its
// CPU twin both follow the plan, each with targets of its own.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/thermal/params.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"

namespace qv::fx::thermal {

struct FramePlan {
  FieldSize field;
  std::vector<size_t> make;  // slots to make (again) at the field size, in this order, before any pass
  size_t extract = extract_a, previous = extract_b;  // this frame's drive field, last frame's
  bool motion_gate = false;
  std::vector<BlurLeg> soften;
  size_t softened = extract_a;  // the softened field the feedback reads
  // The feedback, when it runs: written into `history` from `history_before`.
  std::optional<size_t> history, history_before;
  blocks::ThermalFeedback rates;
  Glow glow;
  std::vector<BlurLeg> glow_legs;  // their targets are made after the feedback
  std::vector<size_t> make_for_glow;
  size_t field_key = extract_a, fine_key = extract_a, glow_key = extract_a;
};

class History {
 public:
  // The plan of a frame at `time_s` (finite) over `output`. Flips the
  // ping-pong flags; a slot made at a new size starts the history afresh.
  FramePlan plan(const params::Params& params, const nlohmann::json& defaults, Size output, double time_s);
  // After a frame was recorded in full.
  void finish(double time_s);

 private:
  void ensure(FramePlan& plan, std::vector<size_t>& make, size_t slot);

  std::array<std::optional<Size>, 9> sizes_;
  std::optional<double> last_time_;
  bool extract_flag_ = false, history_flag_ = false;
  uint32_t frame_count_ = 0;
  bool history_reset_ = true;
};

}  // namespace qv::fx::thermal
