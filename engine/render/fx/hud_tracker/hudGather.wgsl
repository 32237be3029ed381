// HUD tracker gather: one fragment per sample of the subject grid; a sample
// the mask allows widens the bounds and adds to the sums (atomics, so the
// order of fragments does not matter). The colour target is never read.
//! import "fx/hud_tracker/hudShared.wgsl"

@group(0) @binding(0) var<uniform> params: HudParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> stats: HudStatsAtomic;

@fragment
fn fs_gather(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = floor(frag.xy);
  let step = 4.0 * params.size.z;
  let x = round(cell.x * step);
  let y = round(cell.y * step);
  let dims = vec2f(textureDimensions(src));
  var point = vec2f(x, y);
  var limit = params.size.xy;
  if (any(dims != params.size.xy)) {
    point = cell * 4.0;
    limit = dims;
  }
  if (point.x >= limit.x || point.y >= limit.y) { return vec4f(0.0); }
  if (hudMaskAllowsAt(point)) {
    atomicMin(&stats.minX, i32(x));
    atomicMax(&stats.maxX, i32(x));
    atomicMin(&stats.minY, i32(y));
    atomicMax(&stats.maxY, i32(y));
    atomicAdd(&stats.sumX, u32(cell.x));
    atomicAdd(&stats.sumY, u32(cell.y));
    atomicAdd(&stats.count, 1u);
  }
  return vec4f(0.0);
}
