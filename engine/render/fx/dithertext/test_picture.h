// The source picture of the dithertext tests: a ramp of tones, a bright
// disc, a dark block, a half-covered band and an uncovered corner, with
// values exact in binary16, drawn at `s` from its 40 x 28 layout.
#pragma once

#include <cmath>
#include <vector>

#include "render/fx/dithertext/dithertext_model.h"
#include "render/node/effect_kit.h"

namespace qv::fx::dithertext::test {

inline std::vector<model::Rgba> source_pixels(qv::Size s) {
  return qv::test::scaled_picture(s, {40, 28}, [&](float fx, float fy) -> model::Rgba {
    float t = (fx + 1.5f * fy) / 80.0f;
    if (std::hypot(fx - 28.0f, fy - 10.0f) < 7.0f) t = 0.96f;
    if (fx >= 3 && fx < 11 && fy >= 15 && fy < 23) t = 0.04f;
    const float a = fy >= 25 ? 0.5f : (fx < 4 && fy < 4) ? 0.0f : 1.0f;
    return {t, t * 0.7f + 0.15f, 1.0f - t, a};
  });
}

}  // namespace qv::fx::dithertext::test
