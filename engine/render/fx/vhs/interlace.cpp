#include "render/fx/vhs/interlace.h"

#include <cmath>

namespace qv::fx::vhs {

namespace {
constexpr double ntsc_frame_s = 0.033366700033366704;
constexpr double longest_age_s = 0.05005005005005006;
}  // namespace

std::optional<size_t> weave_slot(const std::vector<SlotState>& slots, double t, Size size) {
  std::optional<size_t> best;
  double best_gap = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const SlotState& s = slots[i];
    if (!s.used || s.size.width != size.width || s.size.height != size.height) continue;
    const double age = t - s.time_s;
    if (!(age > 0 && age <= longest_age_s)) continue;
    const double gap = std::fabs(age - ntsc_frame_s);
    if (!best || gap < best_gap) {
      best = i;
      best_gap = gap;
    }
  }
  return best;
}

size_t keep_slot_for(const std::vector<SlotState>& slots, double t, std::optional<size_t> weave) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].used && slots[i].time_s == t) return i;
  std::optional<size_t> unused, oldest;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (weave && *weave == i) continue;
    if (!slots[i].used)
      unused = i;
    else if (!oldest || slots[i].time_s < slots[*oldest].time_s)
      oldest = i;
  }
  if (unused) return *unused;
  return oldest.value_or(0);
}

}  // namespace qv::fx::vhs
