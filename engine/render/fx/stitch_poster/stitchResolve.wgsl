// Stitch poster resolve pass: every subject cell takes its nearest
// centroid's colour with its own coverage, rounded to binary16.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> centroids: array<vec4f, 40>;

@fragment
fn fs_resolve(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2u(floor(fragPos.xy));
  let c = stitchCellAt(cell.y * stitchCols() + cell.x);
  if (!stitchIsSubject(c)) {
    return vec4f(0.0);
  }
  return round_half4(vec4f(centroids[stitchNearest(c.rgb)].rgb, c.a));
}
