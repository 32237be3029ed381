// The softened and the fine field in one texel, for the look's one bilinear
// read of both: x and y the field's value and coverage, z and w the fine
// field's. A copy: the values are those of the two targets.

//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var field_tex: texture_2d<f32>;
@group(0) @binding(1) var fine_tex: texture_2d<f32>;

@fragment
fn fs_pair(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let at = vec2i(wholeToU32x2(floor(pos.xy)));
  return vec4f(textureLoad(field_tex, at, 0).xy, textureLoad(fine_tex, at, 0).xy);
}
