// Stitch poster block table: the first subject cell of each run of 64
// cells, -1 for none, for the subject-cell walk.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "fx/stitch_poster/stitchWalk.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;

@fragment
fn fs_blocks(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let b = walkTableIndex(fragPos.xy);
  let n = stitchCount();
  for (var c = b * WALK_SIDE; c < min((b + 1u) * WALK_SIDE, n); c = c + 1u) {
    if (stitchIsSubject(stitchCellAt(c))) {
      return vec4f(f32(c), 0.0, 0.0, 1.0);
    }
  }
  return vec4f(-1.0, 0.0, 0.0, 1.0);
}
