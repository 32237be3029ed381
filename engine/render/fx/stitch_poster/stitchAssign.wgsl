// Stitch poster assign sweep: every stride-th subject cell adds its colour,
// in whole 1/255 steps, and a count to the sums of its nearest centroid.
//! import "fx/stitch_poster/stitchShared.wgsl"

struct SweepParams {
  values: vec4f,  // stride, 0, 0, 0
}

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> centroids: array<vec4f, 40>;
@group(0) @binding(3) var<storage, read_write> sums: array<atomic<u32>, 160>;
@group(0) @binding(4) var<uniform> sweep: SweepParams;

@fragment
fn fs_assign(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2u(floor(fragPos.xy));
  let i = cell.y * stitchCols() + cell.x;
  let c = stitchCellAt(i);
  if (i % u32(max(sweep.values.x, 1.0)) == 0u && stitchIsSubject(c)) {
    let k = stitchNearest(c.rgb);
    let v = vec3u(round(clamp(c.rgb, vec3f(0.0), vec3f(1.0)) * 255.0));
    atomicAdd(&sums[4u * k], v.x);
    atomicAdd(&sums[4u * k + 1u], v.y);
    atomicAdd(&sums[4u * k + 2u], v.z);
    atomicAdd(&sums[4u * k + 3u], 1u);
  }
  return vec4f(0.0);
}
