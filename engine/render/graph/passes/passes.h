// The frame graph's full-screen passes: background, mix, composite and tone
// map. Everything before the tone map is linear light in rgba16float
// targets; the tone map is the only display encode.
//
// `Passes` is made per GPU context and rebuilt with it; it belongs to one
// engine and is used by the thread recording that engine's frame. The passes
// record into the caller's `Frame` and never submit, read back or wait.
//
// A program's uniform buffer holds one value at a time and a frame is
// submitted whole, so every mix and composite of a frame takes its own
// program, numbered by the frame's `PassCounters`. Programs are built on first
// use and kept; the lists only grow. A failed block write is returned and
// nothing is drawn; defects of the compiled-in shaders are faults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/frame_graph.h"

namespace qv {

// Blend-mode codes of the mix and composite programs; a data contract with
// the documents' names, never renumbered.
inline constexpr std::array<std::string_view, 13> blend_names = {
    "normal",     "add",         "screen",     "multiply",   "overlay",    "darken",    "lighten",
    "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion"};

// Tonal-range codes ("appears"), likewise fixed.
inline constexpr std::array<std::string_view, 5> tonal_range_names = {"all", "highlights", "midtones", "shadows",
                                                                      "edges"};

// The code of a name; unknown names give 0.
uint32_t blend_code(std::string_view name);
uint32_t tonal_range_code(std::string_view name);

struct MixSettings {
  double opacity = 1;
  double softness = 0.25;
  uint32_t mode = 0;     // blend-mode code
  uint32_t appears = 0;  // tonal-range code

  // Opacity of 1 or more, "normal" and "all": the mix changes nothing.
  bool identity() const { return opacity >= 1 && mode == 0 && appears == 0; }
};

// A step's "mix" object: "opacity" and "softness" only as JSON numbers,
// "blend" and "appears" only as names; anything else, and a value that is not
// an object, gives the defaults (1, 0.25, "normal", "all").
MixSettings read_mix(const nlohmann::json& mix);

// A projected plane: a row-major homography from screen uv to layer uv, and
// optionally the camera depth as an affine function of layer uv (one entry
// per homography row).
struct Plane {
  std::array<std::array<double, 3>, 3> h{};
  std::optional<std::array<double, 3>> depth;
};

struct Placement {
  std::optional<Plane> plane;  // absent: full frame
  double opacity = 1;
  double gain = 1;  // scales the layer's colour, not its alpha
  uint32_t mode = 0;
};

struct ToneSettings {
  double exposure = 0;
  double lift = 0;
  double contrast = 1;
  double saturation = 1;
  double checker_cell = 8;  // view pixels
  bool enabled = false;
  bool transparent = false;
  bool checker = false;
};

// Mix and composite passes recorded so far in the frame; the engine zeroes
// them at the start of every frame.
struct PassCounters {
  uint32_t composites = 0;
  uint32_t mixes = 0;
};

// The tone-map block for a source and destination size (pure).
blocks::ToneParams tone_params(Size source, Size view, const ToneSettings& settings);

// The composite block for a placement (pure).
blocks::CompositeParams composite_params(const Placement& placement);

// The mix block for settings and the effect output's size (pure).
blocks::MixParams mix_params(const MixSettings& settings, Size effect_output);

class Passes {
 public:
  // Builds the background program and takes the shared sampler, inside the
  // context's error scopes.
  static Result<Passes> create(Gpu& gpu);

  // Fills `target` with `color` (linear straight RGBA), loading, not clearing.
  Result<void> background(Gpu& gpu, Frame& frame, const Target& target, const std::array<double, 4>& color);

  // Meets `input` with the effect output `fx` into `destination`.
  Result<void> mix(Gpu& gpu, Frame& frame, PassCounters& counters, const Target& input, const Target& fx,
                   const Target& destination, const MixSettings& settings);

  // Draws `base` with `layer` placed on it into `destination`.
  Result<void> composite(Gpu& gpu, Frame& frame, PassCounters& counters, const Target& base, const Target& layer,
                         const Target& destination, const Placement& placement);

  // Display values of `source` into `destination`, whose format picks the
  // program (one per format, built on first use). Runs once per frame and
  // format: a second call in the same frame overwrites the first one's block.
  Result<void> tonemap(Gpu& gpu, Frame& frame, const Target& source, const Target& destination,
                       const ToneSettings& settings);

  // The programs kept so far.
  const Effect& background_program() const { return background_; }
  const std::vector<Effect>& composite_programs() const { return composites_; }
  const std::vector<Effect>& mix_programs() const { return mixes_; }
  const std::vector<std::pair<WGPUTextureFormat, Effect>>& tonemap_programs() const { return tonemaps_; }

 private:
  Passes(Effect background, wgpu::Sampler sampler) : background_(std::move(background)), sampler_(std::move(sampler)) {}

  Effect background_;
  std::vector<Effect> composites_;
  std::vector<Effect> mixes_;
  std::vector<std::pair<WGPUTextureFormat, Effect>> tonemaps_;
  wgpu::Sampler sampler_;
};

}  // namespace qv
