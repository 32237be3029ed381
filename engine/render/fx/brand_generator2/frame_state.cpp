/*
 * Compares parameter snapshots strictly, turns the frame time into steps for the tracked points,
 * and fills in the rows of a still's record that change from frame to frame. Stick is the only
 * part with memory: its members describe the same moment as the point buffers the caller holds, so
 * the caller has to carry out the returned operations in their order. The results of frame_values
 * and Stick::step both end up in frame_record, which works in double and narrows to f32 at the
 * end.
 */
#include "render/fx/brand_generator2/frame_state.h"

#include <cmath>

#include "render/fx/brand_generator2/keys.h"
#include "render/shared/motion/motion.h"

namespace qv::fx::brand_generator2 {

namespace {

// The library's own == treats 1 and 1.0 as equal, so the type is compared first. Arrays and
// objects are walked by hand to keep that strictness for nested values.
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::number_float: return a.get<double>() == b.get<double>();
    case nlohmann::json::value_t::array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    case nlohmann::json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Walking both objects side by side works because json objects keep their keys sorted,
      // whatever order they were filled in.
      for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
        if (it.key() != jt.key() || !same_json(it.value(), jt.value())) return false;
      return true;
    }
    default: return a == b;
  }
}

}  // namespace

bool same_value(const std::optional<nlohmann::json>& a, const std::optional<nlohmann::json>& b) {
  if (!a || !b) return !a && !b;
  return same_json(*a, *b);
}

bool operator==(const StillKey& a, const StillKey& b) { return same_key(a, b); }

bool same_key(const StillKey& a, const StillKey& b) {
  if (a.values.size() != b.values.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i)
    if (!same_value(a.values[i], b.values[i])) return false;
  return true;
}

// Leaves last_ as it is: while started_ is false, no step length is taken from it.
void Stick::start_over(std::vector<StickOp>& ops) {
  ops.push_back(StickOp::reset);
  started_ = false;
  last_length_.reset();
  backup_.reset();
}

StickStep Stick::step(const std::string& key, double t, std::vector<StickOp>& ops) {
  if (!std::isfinite(t) || t <= 0) t = 0;
  bool first = true;
  double d = 0;
  if (!key_ || *key_ != key) {
    start_over(ops);
    key_ = key;
  } else if (started_) {
    d = t - last_;
    // Going back by up to 0.02 s is tolerated and gives no step; going back further starts over.
    bool jump = t < last_ - 0.02;
    if (!jump && last_length_) {
      // Four times the last step, but at least 0.35 s. A last step of 0.033 s gives 0.35, and one
      // of 0.1 s gives 0.4.
      double limit = 4 * *last_length_;
      if (limit < 0.35) limit = 0.35;
      if (!std::isnan(limit) && d > limit) jump = true;
    }
    if (jump) {
      start_over(ops);
      d = 0;
    } else {
      first = false;
    }
  }
  StickStep out;
  // A zero difference after an earlier step means the same time is drawn again, which goes to the
  // restore branch. A small step back returns here without touching any state.
  if (d != 0 || first || !backup_) {
    if (!first && d <= 0) return out;
    // Saved before the members change, so that it matches the buffers at the point where the
    // backup operation copies them.
    backup_ = Saved{started_, last_, last_length_};
    ops.push_back(StickOp::backup);
    if (first) {
      out = {0, true, true};
    } else {
      last_length_ = d;
      out = {d, true, false};
    }
  } else {
    // Goes back to before the last step and repeats it with the same length. After 1.967 and 2.0,
    // a second 2.0 sets last_ to 1.967 again and steps by 0.033 once more.
    ops.push_back(StickOp::restore);
    started_ = backup_->started;
    last_ = backup_->last;
    last_length_ = backup_->last_length;
    d = t - last_;
    if (started_ && d <= 0) return out;
    if (started_) {
      last_length_ = d;
      out = {d, true, false};
    } else {
      out = {0, true, true};
    }
  }
  started_ = true;
  last_ = t;
  return out;
}

FrameValues frame_values(const params::Get& values, const P2& p, const SheetFrame& sheet, bool loop_on,
                         double time_s, double loop_s) {
  const motion::LoopClock clock = motion::loop_clock(values, loop_on, std::isfinite(time_s) ? time_s : 0, loop_s);
  FrameValues f;
  const double x = clock.progress * p.animCycles;
  // Adding 1 before the second remainder brings negative progress into the range from 0 up to 1:
  // -0.25 becomes 0.75.
  f.phase = std::fmod(x - std::trunc(x) + 1, 1.0);
  f.scan_band = 0.07 * sheet.S;
  // The band starts one width left of the sheet's inner area and ends one width right of it, so it
  // is fully outside at both ends.
  f.scan_x = (sheet.ix - f.scan_band) + f.phase * (sheet.iw + 2 * f.scan_band);
  // Counts 30 frames per second and wraps at 1000. The small addition keeps a time that rounding
  // left just below a whole frame from showing the frame before.
  f.frame_number = std::fmod(std::floor(clock.local * 30 + 0.0001), 1000);
  return f;
}

std::array<float, kRecordValues> frame_record(const Still& still, const FrameValues& f, const AtlasShape& label,
                                              const AtlasShape& type, const Construction& build,
                                              const StickStep& step, bool sticking) {
  std::array<double, kRecordValues> r = still.record;
  const auto row = [&](RecordRow at, std::array<double, 4> v) {
    for (size_t i = 0; i < 4; ++i) r[at * 4 + i] = v[i];
  };
  row(kMotion, {f.phase, still.p.animStrength, still.motion_bits, still.dash_period});
  row(kMotion2, {f.scan_x, f.scan_band, 1, 0});
  row(kGlyphsRow, {still.sheet.u, f.frame_number, 0, 0});
  row(kAtlas, {label.cols, label.rows, label.count, 0.6});
  row(kAtlas2, {type.cols, type.rows, type.count, 0});
  row(kBuild, {build.anchor_mode, build.anchor_x, build.anchor_y, build.dash_offset});
  const bool stepped = sticking && step.stepped;
  r[kStick * 4] = stepped ? step.seconds : 0;
  r[kStick * 4 + 1] = stepped && step.first ? 1 : 0;
  std::array<float, kRecordValues> out;
  for (size_t i = 0; i < kRecordValues; ++i) out[i] = static_cast<float>(r[i]);
  return out;
}

bool section_changed(const std::optional<std::vector<float>>& last, std::span<const float> values) {
  if (!last || last->size() != values.size()) return true;
  for (size_t i = 0; i < values.size(); ++i)
    if (!((*last)[i] == values[i])) return true;
  return false;
}

}  // namespace qv::fx::brand_generator2
