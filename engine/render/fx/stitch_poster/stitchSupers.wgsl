// Stitch poster super block table: the first subject cell of each run of 64
// blocks, -1 for none, for the subject-cell walk.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "fx/stitch_poster/stitchWalk.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var blocks_tex: texture_2d<f32>;

@fragment
fn fs_supers(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let s = walkTableIndex(fragPos.xy);
  let nb = (stitchCount() + WALK_SIDE - 1u) / WALK_SIDE;
  for (var b = s * WALK_SIDE; b < min((s + 1u) * WALK_SIDE, nb); b = b + 1u) {
    let first = walkTable(blocks_tex, b);
    if (first >= 0) {
      return vec4f(f32(first), 0.0, 0.0, 1.0);
    }
  }
  return vec4f(-1.0, 0.0, 0.0, 1.0);
}
