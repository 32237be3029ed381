// Contour map lines. The program declares CM_SCALE_ONE: true at raster
// scale 1 (the matte is the source texel), false over a source at the
// document's size.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/contour_map/contourMapShared.wgsl"
//! import "fx/contour_map/contourMapMatte.wgsl"
//! import "fx/contour_map/contourMapLines.wgsl"

@group(0) @binding(0) var<uniform> mapParams: MapParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var field: texture_2d<f32>;
@group(0) @binding(3) var src: texture_2d<f32>;

@fragment
fn fs_lines(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let matte = cmMatteOf(mapParams, src, frag.xy, CM_SCALE_ONE);
  return cmLines(mapParams, moves, field, frag.xy, matte, cmScaleOf(mapParams, CM_SCALE_ONE));
}
