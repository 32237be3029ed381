// Runs one WGSL function of the shader library on a table of inputs, in a
// compute shader, a fragment shader or a vertex shader (its result handed to
// the fragment flat, or a float result interpolated), and reads the result
// bits back: for tests that check shader arithmetic bit for bit against its
// CPU twin.
//
//   WgslCall call{"shared/wgsl/half.wgsl", "round_half", {Lane::f32}, Lane::f32};
//   auto bits = run_wgsl_function(gpu, call, inputs);  // one u32 per result lane
//
// Inputs are the raw 32-bit patterns of every row's arguments in order, each
// argument taking as many words as its lanes; a row's results come back the
// same way. The module is read from `root` (the shader root, engine/render)
// and imported by a generated program, so the function is called by its own
// name. Blocks the calling thread until the GPU has finished.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv::look {

enum class Lane { f32, u32, i32, vec2f, vec3f, vec4f, vec2u, vec4u };

// Where the rows run: a compute dispatch, or one triangle over a target of
// a texel a row (rows left to right, 8192 a line), each fragment reading
// its row from the input buffer and writing the result as its texel; some
// drivers treat subnormals differently in the compute and fragment stages.
// In the vertex stage each row is a small triangle over its texel whose
// vertices work the result out and hand it to the fragment flat, a float
// result as a vec4f as the passes hand theirs; in the interpolated stage
// they hand a float result over interpolated, as the rasterizer gives a
// value alike at every corner (an integer result still flat).
enum class Stage { compute, fragment, vertex, interpolated };

uint32_t lane_words(Lane lane);

struct WgslCall {
  std::string module;    // root-relative path
  std::string function;  // a function of that module
  std::vector<Lane> args;
  Lane result = Lane::f32;
  Stage stage = Stage::compute;
};

// Fails with the bundler's message for bad WGSL, "inputs (<n> words) are not
// whole rows of <m>" for a ragged table, or the GPU's error.
Result<std::vector<uint32_t>> run_wgsl_function(Gpu& gpu, const std::string& root, const WgslCall& call,
                                                std::span<const uint32_t> inputs);

}  // namespace qv::look
