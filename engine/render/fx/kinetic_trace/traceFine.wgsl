// Fine pass, one fragment per sample: counts the samples of the two chosen
// coarse bins in their fine histograms.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var diffs_tex: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

@fragment
fn fs_fine(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let d = textureLoad(diffs_tex, vec2i(floor(pos.xy)), 0).x;
  let c = clamp(floor(d * 1024.0), 0.0, 1023.0);
  let fine = u32(clamp(floor((d * 1024.0 - c) * 1024.0), 0.0, 1023.0));
  if (c == state.bins.x) { atomicAdd(&hist[1024u + fine], 1u); }
  if (c == state.bins.z) { atomicAdd(&hist[2048u + fine], 1u); }
  return vec4f(0.0);
}
