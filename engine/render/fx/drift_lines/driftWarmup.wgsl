// Drift lines warm-up kernel, one fragment per point of a new simulation:
// the point's line drifts its warm-up updates at 1/15 s without the field
// (read from the warm-up table where it can be), then, with the field motion
// active, one closing step of length 0 fills the field values the dots read.
//! import "fx/drift_lines/driftStepBindings.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"
//! import "fx/drift_lines/driftPoint.wgsl"

// driftWarmupTable's table: (places, rows) when it was made, else 1 x 1.
@group(0) @binding(7) var desired: texture_2d<f32>;

@fragment
fn fs_warmup(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let line = u32(fragPos.x);
  let y = u32(fragPos.y);
  let rows = u32(params.path.w);
  let index = line * rows + y;
  if (f32(index) >= params.size.z || y >= rows) { return vec4f(0.0); }
  if (atomicLoad(&lines[line].enabled) == 0u) { return vec4f(0.0); }
  let updates = lines[line].warmupUpdates;
  let sim = simulation;
  var point = points[index];
  let offset = driftSampleOffset(params, moves, src, point.x, f32(y));
  let dt: f32 = 1.0 / 15.0;
  // A point that reads the picture where it stands takes its steps from the
  // table; a place that is not a number is worked out.
  let table = textureDimensions(desired);
  let tabled = all(bitcast<vec2u>(offset) == vec2u(0u)) && table.x >= 2u && table.y == rows;
  let last = f32(table.x - 1u);
  for (var i = 0u; i < updates; i = i + 1u) {
    let place = floor(driftDivide(point.x, params.pixelScale));
    if (tabled && place >= -1.0e7 && place <= 1.0e7) {
      let keep = textureLoad(desired, vec2i(i32(clamp(place, 0.0, last)), i32(y)), 0).x;
      point = driftAdvanceTo(params, point, keep, dt);
    } else {
      point = driftStepPoint(params, sim, field, src, point, f32(y), dt, offset, false);
    }
  }
  if (fieldActive(field)) {
    point = driftStepPoint(params, sim, field, src, point, f32(y), 0.0, offset, true);
  }
  points[index] = point;
  if (point.x > params.size.x + 12.0) { atomicAdd(&lines[line].outside, 1u); }
  return vec4f(0.0);
}
