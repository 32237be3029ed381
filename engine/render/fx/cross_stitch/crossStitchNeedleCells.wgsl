// Cross stitch, needlepoint cell pass.
//! import "fx/cross_stitch/crossStitchNeedleCell.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/cross_stitch/crossStitchNeedleParams.wgsl"

@group(0) @binding(0) var<uniform> params: CrossStitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

@fragment
fn fs_needle_cells(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return needleTexel(fragPos.xy, params.cell.x);
}
