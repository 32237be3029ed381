// What the brand generator's frame decides on the CPU before it records its
// passes: whether a still can be kept, the stepping of the tracked points
// when the layout sticks, this frame's phase, scan and counter, the record
// the shaders read and whether a section's bytes changed.
// One render thread at a time.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/fx/brand_generator2/still.h"
#include "render/node/step_clock.h"

namespace qv::fx::brand_generator2 {

// Same JSON value: both absent, or the same kind and value; numbers only of
// the same representation, and a NaN equals nothing.
bool same_value(const std::optional<nlohmann::json>& a, const std::optional<nlohmann::json>& b);
bool same_key(const StillKey& a, const StillKey& b);

enum class StickOp { reset, restore, backup };

struct StickStep {
  double seconds = 0;
  bool stepped = false;
  bool first = false;
};

// The stepping of the tracked points between frames.
class Stick {
 public:
  StickStep step(const std::string& key, double time_s, std::vector<StickOp>& ops);

 private:
  struct Saved {
    bool started;
    double last;
    std::optional<double> last_length;
  };
  void start_over(std::vector<StickOp>& ops);

  bool started_ = false;
  double last_ = 0;
  std::optional<double> last_length_;
  std::optional<Saved> backup_;
  std::optional<std::string> key_;
};

struct FrameValues {
  double phase = 0, scan_x = 0, scan_band = 0, frame_number = 0;
};

FrameValues frame_values(const params::Get& values, const P2& p, const SheetFrame& sheet, bool loop_on,
                         double time_s, double loop_s);

struct AtlasShape {
  double cols = 1, rows = 1, count = 0;
};

// The still's record with this frame's values in place, as f32.
std::array<float, kRecordValues> frame_record(const Still& still, const FrameValues& f, const AtlasShape& label,
                                              const AtlasShape& type, const Construction& build,
                                              const StickStep& step, bool sticking);

// Whether values differ from the last upload of a section (length, or any
// value; a NaN always differs).
bool section_changed(const std::optional<std::vector<float>>& last, std::span<const float> values);

}  // namespace qv::fx::brand_generator2
