// Contour map lines at raster scale 1: the matte is the source texel.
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
  let matte = cmTexelAlpha(src, frag.xy, vec2i(mapParams.size.xy) - 1);
  return cmLines(mapParams, moves, field, frag.xy, matte, 1.0);
}
