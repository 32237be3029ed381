// Drift lines update kernel, one fragment per point of the [capacity, rows]
// work target: the batch's ticks as sub-steps of one integration loop, then
// the point counted outside its line when it has passed the right edge.
//! import "fx/drift_lines/driftStepBindings.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"
//! import "fx/drift_lines/driftPoint.wgsl"

@fragment
fn fs_update(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let line = u32(fragPos.x);
  let y = u32(fragPos.y);
  let rows = u32(params.path.w);
  let index = line * rows + y;
  if (f32(index) >= params.size.z || y >= rows) { return vec4f(0.0); }
  if (atomicLoad(&lines[line].enabled) != 1u) { return vec4f(0.0); }
  let dt = params.flags.w;
  let steps = max(1u, min(30u, u32(trunc(ceil(dt * 60.0 - 0.0001)))));
  let h = driftDivide(dt, f32(steps));
  let sim = simulation;
  var point = points[index];
  let offset = driftSampleOffset(params, moves, src, point.x, f32(y));
  let useField = fieldActive(field);
  for (var i = 0u; i < steps; i = i + 1u) {
    point = driftStepPoint(params, sim, field, src, point, f32(y), h, offset, useField);
  }
  points[index] = point;
  if (point.x > params.size.x + 12.0) { atomicAdd(&lines[line].outside, 1u); }
  return vec4f(0.0);
}
