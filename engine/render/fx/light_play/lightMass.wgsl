// White mass: how white each grid texel reads against the picture's white.
//! import "fx/light_play/lightCommon.wgsl"

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> rig: Rig;

@fragment
fn fs_mass(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let small = textureLoad(src, vec2i(floor(frag.xy)), 0);
  let n = min(1.0, small.a / rig.white);
  return vec4f(smooth01(params.whites.x, params.whites.y, n), n, 0.0, 1.0);
}
