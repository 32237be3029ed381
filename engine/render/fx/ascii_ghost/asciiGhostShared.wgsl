// Ascii ghost: the parameter block the cells and composition programs share.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"

struct AgParams {
  size: vec4f,
  cell: vec4f,
  tone: vec4f,
  color: vec4f,
  layers: vec4f,
  drift: vec4f,
  bg: vec4f,
  floorInk: vec4f,
  hdr: vec4f,
  atlas: vec4f,
}

fn agShown(ag: AgParams, rgb: vec3f) -> vec3f {
  if (ag.hdr.y > 0.5) { return encodeDisplay(rgb); }
  return rgb;
}

fn agLinear(ag: AgParams, rgb: vec3f) -> vec3f {
  if (ag.hdr.y > 0.5) { return decodeDisplay(rgb); }
  return rgb;
}
