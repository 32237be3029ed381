// Threshold pass, one fragment: the noise floor and the high change from
// the fine histograms, and the adaptive threshold.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

fn percentile(offset: u32, coarse: f32, rank: f32) -> f32 {
  let k = u32(rank);
  var at = 1023u;
  var cum = 0u;
  for (var i = 0u; i < 1024u; i = i + 1u) {
    let n = atomicLoad(&hist[offset + i]);
    if (cum + n > k) {
      at = i;
      break;
    }
    cum = cum + n;
  }
  return (coarse + (f32(at) + 0.5) / 1024.0) / 1024.0;
}

@fragment
fn fs_threshold() -> @location(0) vec4f {
  let bins = state.bins;
  let noiseFloor = percentile(1024u, bins.x, bins.y);
  let highChange = percentile(2048u, bins.z, bins.w);
  let threshold = min(0.34, max(0.006, noiseFloor * step.clock.z + step.clock.y));
  state.stats = vec4f(state.stats.x, noiseFloor, highChange, threshold);
  return vec4f(0.0);
}
