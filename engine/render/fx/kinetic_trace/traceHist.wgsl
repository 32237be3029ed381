// Hist pass, one fragment per percentile sample: picks the best shake shift
// (its score plus a movement penalty, the first smallest), measures the
// sample's difference against the shifted anchor and counts it in the
// coarse histogram. Output (difference, 0, 0, 1).
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var cur_tex: texture_2d<f32>;
@group(0) @binding(2) var anchor_tex: texture_2d<f32>;
@group(0) @binding(3) var scores_tex: texture_2d<f32>;
@group(0) @binding(4) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(5) var<storage, read_write> state: TraceState;

@fragment
fn fs_hist(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  var best = 0;
  var bestScore = 3.0e38;
  for (var i = 0; i < 25; i = i + 1) {
    let s = vec2f(f32(i % 5 - 2), f32(i / 5 - 2));
    let score = textureLoad(scores_tex, vec2i(i, 0), 0).x + 0.00065 * (abs(s.x) + abs(s.y));
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  let shift = vec2i(best % 5 - 2, best / 5 - 2);
  let cell = vec2i(floor(pos.xy));
  let p = vec2i(4, 4) + 2 * cell;
  let d = abs(textureLoad(cur_tex, p, 0).x - textureLoad(anchor_tex, p + shift, 0).x);
  let coarse = u32(clamp(floor(d * 1024.0), 0.0, 1023.0));
  atomicAdd(&hist[coarse], 1u);
  if (cell.x == 0 && cell.y == 0) {
    state.signal = vec4f(state.signal.x, f32(shift.x) / 96.0, -f32(shift.y) / step.sizes.w, state.signal.w);
    state.flags = vec4f(state.flags.xyz, f32(best));
  }
  return vec4f(d, 0.0, 0.0, 1.0);
}
