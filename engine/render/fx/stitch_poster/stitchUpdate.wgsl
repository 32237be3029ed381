// Stitch poster update sweep: each centroid moves to the mean of its votes,
// clearing the sums; an empty cluster is seeded again from a subject cell.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "fx/stitch_poster/stitchWalk.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> centroids: array<vec4f, 40>;
@group(0) @binding(3) var<storage, read_write> sums: array<atomic<u32>, 160>;
@group(0) @binding(4) var blocks_tex: texture_2d<f32>;
@group(0) @binding(5) var supers_tex: texture_2d<f32>;

@fragment
fn fs_update(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let k = u32(fragPos.x);
  if (k < stitchClusters()) {
    let r = atomicExchange(&sums[4u * k], 0u);
    let g = atomicExchange(&sums[4u * k + 1u], 0u);
    let b = atomicExchange(&sums[4u * k + 2u], 0u);
    let count = atomicExchange(&sums[4u * k + 3u], 0u);
    if (count > 0u) {
      centroids[k] = vec4f(vec3f(f32(r), f32(g), f32(b)) / (f32(count) * 255.0), 1.0);
    } else {
      let n = stitchCount();
      let start = (k * 2654435761u) % n;
      let pick = walkFrom(start, n);
      let wrapped = select(walkFrom(0u, n), pick, pick >= 0);
      if (wrapped >= 0) {
        centroids[k] = vec4f(stitchCellAt(u32(wrapped)).rgb, 1.0);
      }
    }
  }
  return vec4f(0.0);
}
