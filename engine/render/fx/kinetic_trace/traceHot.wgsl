// Hot pass, one fragment per sample: counts the samples over the threshold.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var diffs_tex: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

@fragment
fn fs_hot(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  if (textureLoad(diffs_tex, vec2i(floor(pos.xy)), 0).x > state.stats.w) { atomicAdd(&hist[3072], 1u); }
  return vec4f(0.0);
}
