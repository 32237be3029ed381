// Select pass, one fragment: the coarse bins of the 68th and 90th
// percentiles and their ranks inside them.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

@fragment
fn fs_select() -> @location(0) vec4f {
  let k68 = u32(step.ranks.y);
  let k90 = u32(step.ranks.z);
  var bins = vec4f(1023.0, 0.0, 1023.0, 0.0);
  var found68 = false;
  var found90 = false;
  var cum = 0u;
  for (var i = 0u; i < 1024u; i = i + 1u) {
    let n = atomicLoad(&hist[i]);
    if (!found68 && cum + n > k68) {
      bins.x = f32(i);
      bins.y = f32(k68 - cum);
      found68 = true;
    }
    if (!found90 && cum + n > k90) {
      bins.z = f32(i);
      bins.w = f32(k90 - cum);
      found90 = true;
    }
    cum = cum + n;
  }
  state.bins = bins;
  return vec4f(0.0);
}
