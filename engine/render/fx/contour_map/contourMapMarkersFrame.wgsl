// Contour map marks: ticks, knockouts (paint or erase), glows and the marks
// themselves, one instanced quad each. The program declares CM_SCALE_ONE:
// true at raster scale 1 (the matte is the source texel), false over a
// source at the document's size.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/contour_map/contourMapShared.wgsl"
//! import "fx/contour_map/contourMapMatte.wgsl"
//! import "fx/contour_map/contourMapMarks.wgsl"

@group(0) @binding(0) var<uniform> mapParams: MapParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var field: texture_2d<f32>;
@group(0) @binding(3) var src: texture_2d<f32>;
@group(0) @binding(4) var atlas: texture_2d<f32>;
@group(0) @binding(5) var atlas_sampler: sampler;

fn cmShown(m: CmMark, pixel: vec2f) -> bool {
  return m.info.z > 0.5 && cmCovered(cmMatteOf(mapParams, src, pixel, CM_SCALE_ONE));
}

@vertex
fn vs_tick(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> CmMark {
  return cmTickVertex(mapParams, moves, field, v, i, cmScaleOf(mapParams, CM_SCALE_ONE));
}

@fragment
fn fs_tick(m: CmMark) -> @location(0) vec4f {
  let pixel = m.position.xy;
  if (!cmShown(m, pixel)) { discard; }
  return cmTickColour(m, pixel);
}

@vertex
fn vs_knockout(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> CmMark {
  return cmMarkVertex(mapParams, moves, field, v, i, 1u, cmScaleOf(mapParams, CM_SCALE_ONE));
}

@fragment
fn fs_knockout_paint(m: CmMark) -> @location(0) vec4f {
  let pixel = m.position.xy;
  if (!cmShown(m, pixel)) { discard; }
  return cmKnockoutColour(m, pixel, mapParams.bg.rgb);
}

@fragment
fn fs_knockout_erase(m: CmMark) -> @location(0) vec4f {
  let pixel = m.position.xy;
  if (!cmShown(m, pixel)) { discard; }
  return cmKnockoutColour(m, pixel, vec3f(0.0));
}

@vertex
fn vs_glow(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> CmMark {
  return cmMarkVertex(mapParams, moves, field, v, i, 2u, cmScaleOf(mapParams, CM_SCALE_ONE));
}

@fragment
fn fs_glow(m: CmMark) -> @location(0) vec4f {
  let pixel = m.position.xy;
  if (!cmShown(m, pixel)) { discard; }
  let opacity = cmGlow(mapParams, m, atlas, atlas_sampler, pixel);
  if (opacity <= 0.001) { discard; }
  return vec4f(m.colour.rgb, m.colour.a * opacity);
}

@vertex
fn vs_marker(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> CmMark {
  return cmMarkVertex(mapParams, moves, field, v, i, 0u, cmScaleOf(mapParams, CM_SCALE_ONE));
}

@fragment
fn fs_marker(m: CmMark) -> @location(0) vec4f {
  let pixel = m.position.xy;
  if (!cmShown(m, pixel)) { discard; }
  return cmMarkerColour(mapParams, m, atlas, atlas_sampler, pixel);
}
