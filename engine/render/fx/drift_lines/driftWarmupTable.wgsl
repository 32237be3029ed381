// Drift lines warm-up table, one fragment per (place, row): the share of
// the drift speed a point keeps where its line reads the picture, for every
// place a line can read on every row (the picture's tone, auto-levelled,
// through the brake). The warm-up's many steps of a point that reads the
// picture where it stands then each read one texel of it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> simulation: SimulationState;

@fragment
fn fs_warmup_table(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let ps = params.pixelScale;
  // Place j stands for the points whose floor(x / ps) is j, the last place
  // for every point at or past it, as driftReadPoint clamps them.
  let lineX = clamp(floor(fragPos.x) * ps, 0.0, params.size.x - ps);
  let at = driftMapLinePoint(params, lineX, driftRowToOutput(params, floor(fragPos.y)));
  let sim = simulation;
  return vec4f(driftDesired(params, driftLevel(params, sim, driftSourceTone(params, src, at))), 0.0, 0.0, 0.0);
}
