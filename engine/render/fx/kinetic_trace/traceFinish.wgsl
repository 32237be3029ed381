// Finish pass, one fragment: activity, the scene cut, the threshold the
// memory pass uses and the anchor refresh flags; on the first frame after a
// reset it starts the state afresh.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var<storage, read_write> hist: array<atomic<u32>, 3073>;
@group(0) @binding(2) var<storage, read_write> state: TraceState;

@fragment
fn fs_finish() -> @location(0) vec4f {
  let t = step.clock.x;
  if (step.clock.w > 0.5) {
    state.signal = vec4f(0.04, 0.0, 0.0, 0.0);
    state.stats = vec4f(0.0, 0.0, 0.0, 0.04);
    state.times = vec4f(t, t, t, 0.0);
    state.flags = vec4f(0.0, 0.0, 0.0, 12.0);
    return vec4f(0.0);
  }
  let stats = state.stats;
  let activity = exactQuotient(f32(atomicLoad(&hist[3072])), max(1.0, step.ranks.x));
  let cut = activity > 0.58 || (stats.y > 0.13 && stats.z > 0.24);
  let s = state.signal;
  state.signal = vec4f(select(stats.w, 1.0, cut), s.y, s.z, select(activity, 0.0, cut));
  state.stats = vec4f(select(0.0, 1.0, cut), stats.y, stats.z, stats.w);
  let times = state.times;
  let fine = cut || t - times.x >= 0.075 - 0.00002;
  let medium = cut || t - times.y >= 0.28 - 0.00002;
  let broad = cut || t - times.z >= 0.95 - 0.00002;
  state.flags = vec4f(select(0.0, 1.0, fine), select(0.0, 1.0, medium), select(0.0, 1.0, broad), state.flags.w);
  state.times = vec4f(select(times.x, t, fine), select(times.y, t, medium), select(times.z, t, broad), 0.0);
  return vec4f(0.0);
}
