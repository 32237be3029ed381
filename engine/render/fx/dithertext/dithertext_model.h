// CPU twin of the dithered text programs (dithertext.wgsl and
// dithertextLetters.wgsl) for the pixel tests: the same f32 steps, the
// reproducible sine and the texel-exact reads; the platform pow, sin and cos
// where the shaders use them. The classic twin follows the letters' walk
// under the field scatter and the shift moves and the field cell (glyph,
// quantise dither, gap, reveal, turns, flip, palette) with the shared motion
// model, the hashes and the letters' turn by the picture on the platform
// values it hands them. Decisions within a hair of their edge mark the pixel
// fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::dithertext::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// A picture as float texels, row by row.
struct Image {
  Size size;
  std::vector<Rgba> texels;
};

// An rgba8 picture's bytes as an image (each byte / 255).
Image from_bytes(Size size, const std::vector<uint8_t>& bytes);

struct ClassicInput {
  const Image* source = nullptr;  // the output's size, or the document's for the canvas program
  const Image* atlas = nullptr;
  bool canvas = false;
  blocks::DitherTextParams dither;
  blocks::FieldParams field;
  blocks::DitherMotionParams dm;
  blocks::MovesParams moves;
};

std::optional<std::vector<Pixel>> draw_classic(const ClassicInput& in, Size output);

struct LettersInput {
  const Image* source = nullptr;
  const Image* atlas = nullptr;
  const Image* screen = nullptr;  // a 1 x 1 blank when not drawn
  const Image* info = nullptr;
  const Image* noise = nullptr;
  const Image* mask = nullptr;  // a 1 x 1 blank when not drawn
  blocks::LettersParams letters;
  blocks::DitherMotionParams dm;
};

std::optional<std::vector<Pixel>> draw_letters(const LettersInput& in, Size output);

}  // namespace qv::fx::dithertext::model
