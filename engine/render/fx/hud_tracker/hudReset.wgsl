// HUD tracker reset: the stats start empty (one fragment; the colour target
// is never read).
//! import "fx/hud_tracker/hudShared.wgsl"

@group(0) @binding(0) var<uniform> params: HudParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> stats: HudStatsAtomic;

@fragment
fn fs_reset(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  atomicStore(&stats.minX, i32(params.size.x));
  atomicStore(&stats.maxX, -1);
  atomicStore(&stats.minY, i32(params.size.y));
  atomicStore(&stats.maxY, -1);
  atomicStore(&stats.sumX, 0u);
  atomicStore(&stats.sumY, 0u);
  atomicStore(&stats.count, 0u);
  atomicStore(&stats.pad, 0u);
  return vec4f(0.0);
}
