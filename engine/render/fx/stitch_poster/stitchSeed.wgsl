// Stitch poster seed pass: centroid k starts at the first subject cell from
// its seed draw's place in the grid (one fragment per cluster, k < K).
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "fx/stitch_poster/stitchWalk.wgsl"

struct SeedParams {
  lanes: array<vec4f, 10>,  // the 40 seed draws, four to a lane
}

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> centroids: array<vec4f, 40>;
@group(0) @binding(3) var<uniform> seeds: SeedParams;
@group(0) @binding(4) var blocks_tex: texture_2d<f32>;
@group(0) @binding(5) var supers_tex: texture_2d<f32>;

@fragment
fn fs_seed(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let k = u32(fragPos.x);
  if (k < stitchClusters()) {
    let n = stitchCount();
    let draw = seeds.lanes[k / 4u][k % 4u];
    let start = u32(clamp(floor(draw * f32(n)), 0.0, f32(n - 1u)));
    let pick = walkToSubject(start, n);
    centroids[k] = vec4f(stitchCellAt(pick).rgb, 1.0);
  }
  return vec4f(0.0);
}
