/*
 * Builds the source pictures, parameter values and frame blocks that pixel tests feed to a node
 * and its CPU twin. start_of goes through the same start_frame as FramedNode, so the twin computes
 * from the blocks such a node draws with. A missing defaults entry or a refused moves block is
 * recorded as a non-fatal failure and a fallback returned, so the caller keeps running.
 */
#include "render/node/effect_kit.h"

#include <cmath>

#include "render/defaults/defaults.h"
#include "render/js/js.h"

namespace qv::test {

std::vector<Rgba> hills_picture(Size size) {
  return picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
    const float hill = 0.5f + 0.35f * std::sin(u * 5.1f) * std::cos(v * 3.7f);
    if (u < 0.3f && v < 0.3f) return {0.8f, 0.2f, 0.1f, cover_rows(size, y)};
    return {hill, hill * 0.9f, hill * 0.7f, cover_rows(size, y)};
  });
}

std::vector<Rgba> zones_picture(Size size, Size full, float dark_top, float band_top) {
  return scaled_picture(size, full, [&](float fx, float fy) -> Rgba {
    // At a full size of 32 x 24 the ramp tops out at (31 + 23) / 56, about 0.96, just under the
    // disc's 0.97.
    float t = (fx + fy) / 56.0f;
    if (std::hypot(fx - 21.0f, fy - 9.0f) < 6.0f) t = 0.97f;
    if (fx >= 4 && fx < 10 && fy >= dark_top && fy < 20) t = 0.03f;
    const float a = fy >= band_top ? 0.5f : (fx < 3 && fy < 3) ? 0.0f : 1.0f;
    return {t, t * 0.6f + 0.2f, 1.0f - t, a};
  });
}

nlohmann::json render_defaults(std::string_view effect_id, const nlohmann::json& over) {
  std::optional<nlohmann::json> entry = defaults(effect_id);
  if (!entry) {
    ADD_FAILURE() << "no render defaults for " << effect_id;
    return over;
  }
  return js::merge(*entry, over);
}

StepClock clock_of(const std::optional<std::array<float, 68>>& moves) {
  StepClock clock;
  clock.moves = moves;
  return clock;
}

params::Params params_of(params::KeyList keys, const nlohmann::json& values) {
  return params::Params::from_json(keys, values);
}

FrameStart start_of(params::KeyList keys, std::string_view effect_id, const nlohmann::json& values, double time_s,
                    const StepClock& clock) {
  auto start = start_frame(params_of(keys, values), clock, effect_id, time_s);
  if (!start.ok()) {
    ADD_FAILURE() << "the frame's blocks: " << start.message();
    return {};
  }
  return *start;
}

// The edit writes found by reference each time it runs, so that variable must outlive the returned
// edit.
ProgramEdit line_cut(std::string start, std::string with, bool& found) {
  return [start = std::move(start), with = std::move(with), &found](std::string_view text) {
    std::string out(text);
    const size_t at = out.find(start);
    found = at != std::string::npos && out.find(start, at + 1) == std::string::npos;
    // The newline itself stays; on a last line without one, the count overshoots and replace stops
    // at the text's end.
    if (found) out.replace(at, out.find('\n', at) - at, with);
    return out;
  };
}

}  // namespace qv::test
