// Cross stitch, needlepoint cloth pass.
//! import "fx/cross_stitch/crossStitchNeedleCloth.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/cross_stitch/crossStitchNeedleParams.wgsl"

@group(0) @binding(0) var<uniform> params: CrossStitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var cells: texture_2d<f32>;

@fragment
fn fs_needle(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  return needleCloth(fragPos.xy, params.cell.x);
}
