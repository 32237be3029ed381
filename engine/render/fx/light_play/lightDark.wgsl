// What can stand between a light and a place: dark against this picture.
//! import "fx/light_play/lightCommon.wgsl"

struct Dark {
  low: f32,
  high: f32,
  a: f32,
  b: f32,
}

@group(0) @binding(0) var<uniform> dark: Dark;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> rig: Rig;

@fragment
fn fs_dark(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let small = textureLoad(src, vec2i(floor(frag.xy)), 0);
  let n = min(1.0, small.a / rig.white);
  let fit = clamp(rig.key / 0.55, 0.3, 1.0);
  return vec4f(1.0 - smooth01(dark.low * fit, dark.high * fit, n));
}
