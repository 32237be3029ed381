// CPU models of the shared field-motion and sound-moves shader functions
// (shared/wgsl/fieldCore.wgsl, moves.wgsl) for effects' pixel tests: the
// same f32 steps, for the cases the tests draw. Every field mode (flow and
// warp, and the scatter offset, hash with the platform sine: they need
// platform values); the gap, pump, cascade, settle and palette, the quantise
// dither and the truchet turns (on the cell hash), and the whole cell
// (`Field::cell`); moves on every field (lift, swell, cut and shift; the
// spiral within the platform's last bits, the others as the shaders pin
// them). A model asked
// for anything else marks itself unsupported. Decisions within a hair of
// their edge mark the answer fragile. Tests only; one model per thread.
#pragma once

#include <array>

#include "render/uniform/blocks/shared.h"

namespace qv::motion::model {

using F4 = std::array<float, 4>;
using F3 = std::array<float, 3>;

// What only the GPU computes its own way: its sine, cosine, atan2 and pow.
// The field, mark and print hashes scale a sine by 43758.5453, so that a
// last-bit difference moves the whole hash, and a few decisions flip on the
// last bit of the others. A test hands the models the values its GPU gives
// (render/node/gpu_values.h) while a twin runs; without them the paths that
// hash so mark the answer unsupported.
class PlatformValues {
 public:
  enum class Fn { sin, cos, atan2, pow };
  virtual ~PlatformValues() = default;
  // The GPU's `fn` of (a, b) (b unread by sin and cos). A value not given
  // yet is noted and answers 0; the twin runs again once the noted values
  // are fetched.
  virtual float value(Fn fn, float a, float b) = 0;
  float sin(float x) { return value(Fn::sin, x, 0); }
  float cos(float x) { return value(Fn::cos, x, 0); }
  float atan2(float y, float x) { return value(Fn::atan2, y, x); }
  float pow(float x, float y) { return value(Fn::pow, x, y); }
};

// The values handed to this thread's models, or none.
PlatformValues* platform_values();

// Hands `values` to this thread's models while it lives.
class WithPlatformValues {
 public:
  explicit WithPlatformValues(PlatformValues* values);
  ~WithPlatformValues();
  WithPlatformValues(const WithPlatformValues&) = delete;
  WithPlatformValues& operator=(const WithPlatformValues&) = delete;

 private:
  PlatformValues* before_;
};

// Within this of a decision edge an answer is fragile.
inline constexpr float hair = 2e-3f;

struct Flags {
  bool supported = true;
  bool fragile = false;
  void near(float a, float b) { fragile |= (a - b < hair && b - a < hair); }
};

// fract(sin(a) * 43758.5453) with the platform's sine: unsupported (0)
// without platform values.
float platform_hash(Flags& flags, float a);
// fieldHash2Of (shared/wgsl/fieldCore.wgsl): the cell hash of (x, y), the
// stable twin's argument summed the other way.
float field_hash(Flags& flags, float x, float y, bool stable);
// fieldNoiseCorners: the smoothstep blend of the corner values a (x0, y0),
// b (x1, y0), c (x0, y1), d (x1, y1) at (xf, yf) within the cell.
float field_noise_corners(float xf, float yf, float a, float b, float c, float d);
// fieldNoiseLattice: value noise from the hashes of (x0, yi), (x1, yi),
// (x0, yi + 1), (x1, yi + 1).
float field_noise_lattice(Flags& flags, float xf, float yf, float x0, float x1, float yi, bool stable);
// fieldNoise2Of: value noise on the cell hash.
float field_noise(Flags& flags, float x, float y, bool stable);
// fieldNoiseWrapXOf: value noise whose x lattice repeats every `period`.
float field_noise_wrap_x(Flags& flags, float x, float y, float period, bool stable);
// fieldFbmOf: three octaves of the value noise.
float field_fbm(Flags& flags, float x, float y, bool stable);

// fieldCell's answer (shared/wgsl/fieldCore.wgsl).
struct Cell {
  int glyph = -1;
  float alpha = 1, gap_scale = 1, rot = 0, drop = 0, flip = 1, back = 0, shade = -1, f = 0, tone = 0;
};

class Field {
 public:
  explicit Field(const blocks::FieldParams& block);

  bool active() const;
  bool mode_on() const { return f0[0] > 0.5f; }
  bool replace() const { return f0[1] > 0.5f && f0[1] < 1.5f; }
  bool palette_on() const { return f3[3] > 0.5f; }
  bool pump_on() const { return f3[0] > 0.001f; }
  bool gap_on() const { return f1[1] > 0.001f; }
  bool rotate_on() const { return f1[3] > 0.001f; }
  bool flip_on() const { return f4[0] > 0.001f; }
  bool scatter_on() const { return f2[1] > 0.001f; }
  bool settle_on() const { return f2[2] > 0.001f; }
  bool cascade_on() const { return f3[2] > 0.001f; }
  float phase() const { return f1[0]; }

  float pump(float tone) const;
  // fieldAtOf; `stable` picks the hash twin the flow and warp read.
  float at(Flags& flags, float nx, float ny, float t, float tone, bool stable = false) const;
  float blend_unit(float base, float f) const;
  std::array<float, 2> gap_factors(Flags& flags, float f) const;
  std::array<float, 2> reveal_factors(Flags& flags, float nx, float ny, float tone) const;
  F3 palette_color(float shade) const;
  // fieldFlipFactors: (y squash, back face shown).
  std::array<float, 2> flip_factors(Flags& flags, float f) const;
  // fieldRotationOf: the turn plus the truchet quarter turns of the cell
  // (cx, cy) at phase t, hashed with the platform sine.
  float rotation(Flags& flags, float f, float cx, float cy, float t, bool stable = false) const;
  // fieldQuantiseOf: the ramp index rounded, or dithered by the cell's
  // hash and the loop frame.
  float quantise(Flags& flags, float idx, float cx, float cy, bool stable = false) const;
  // fieldCellOf.
  Cell cell(Flags& flags, float nx, float ny, float cx, float cy, float tone, float ramp_len,
            bool stable = false) const;
  // fieldScatterOffsetOf at (nx, ny) for a cell of cell_w x cell_h: the
  // offset the value noise gives (platform values needed).
  std::array<float, 2> scatter_offset(Flags& flags, float nx, float ny, float cell_w, float cell_h,
                                      bool stable = false) const;

 private:
  float loop_len() const { return f4[3] > 0 ? f4[3] : 5.0f; }
  // The cell turn of fieldRotationOf, without the truchet turns.
  float turn(float f) const;
  float cycles(float rate) const;
  F4 f0, f1, f2, f3, f4;
  std::array<F4, 5> pal;
};

struct Features {
  float lum = 0, saturation = 0, warmth = 0, edge = 0;
};

float display(float linear);
float moves_luma(F3 linear);
Features moves_features(F3 linear, float edge);

class Moves {
 public:
  explicit Moves(const blocks::MovesParams& block);

  bool active() const { return head[1] > 0.001f && head[0] > 0.5f; }
  // The moves' amount is above rest (the shaders' `head.y > 0.001`).
  bool live() const { return head[1] > 0.001f; }
  // True when a shift move is listed.
  bool shift() const;
  // True when a cut move is listed.
  bool cut() const;
  float size_factor(Flags& flags, const Features& f, float base, float nx, float ny) const;
  // movesOffset: the shift moves' offset in output pixels for a cell of
  // `cell_height` at (nx, ny) of an output of `out_w` x `out_h`.
  std::array<float, 2> offset(Flags& flags, const Features& f, float nx, float ny, float cell_height, float out_w,
                              float out_h) const;

 private:
  F4 head;
  std::array<F4, 16> rows;
};

// The platform's sine and cosine with values handed, else the CPU's: for
// what only places a mark, followed to the bit when a test hands values.
float platform_sin(float x);
float platform_cos(float x);

// markNoise of shared/wgsl/marks.wgsl: fract(sin(x 12.9898 + y 78.233 +
// seed 37.719) 43758.5453), each product and sum rounded once as lavapipe
// keeps them, on the platform sine (unsupported, 0, without it).
float mark_noise(Flags& flags, float x, float y, float seed);

// Which markNoise a displacement hashes with.
enum class MarkNoise { reproducible, platform };

// markDisplacement of a cell of `cell_w` x `cell_h` pixels with the noise of
// marksReproducible.wgsl or marks.wgsl. With platform values handed, the
// wind and wobble turn by the platform's sine and cosine, so the answer is
// the GPU's to the bit; without them the CPU's stand in, and the platform
// noise marks the answer unsupported.
std::array<float, 2> mark_displacement(Flags& flags, const blocks::DisplaceParams& block, float x, float y,
                                       float cell_w, float cell_h, MarkNoise noise);

}  // namespace qv::motion::model
