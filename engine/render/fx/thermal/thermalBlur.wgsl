// One leg of the thermal soften and glow blurs: seven taps along the axis,
// stored at half precision. Only value and coverage (x, y) are blurred: the
// look, the glow and the feedback read no other channel of a blurred field
// (the feedback passes z and w on unread), so z and w are written as 0.

//! import "fx/thermal/thermalShared.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

struct ThermalBlurStep {
  axis: vec4f,  // the step in texels along this leg, 0, 0
}

@group(0) @binding(0) var<uniform> blur: ThermalBlurStep;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var thermal_sampler: sampler;
// The field's uv per column (row 0) and row (row 1), in w: the blur's own
// uv, as every blur source is at the field size.
@group(0) @binding(3) var table: texture_2d<f32>;

// thermalSample with the same steps, but where the second row (or column)
// weighs exactly 0 the first one stands in for it instead of being read:
// the blur's taps along one axis share the weight across it, which is 0 on
// most rows. Field texels are finite (the drive pass reads NaN as 0 and
// clamps the rest, the feedback mixes them at rates within 0..1) and never
// negative, so a texel weighed by 0 adds nothing but the sign of a zero,
// which the look's 1 - value drops.
//
// Each read that may be left out sits in a loop of at most one round, not
// a branch: the software GPU skips such a loop for a group of pixels none
// of which enters it, and that measured faster than the branches.
fn blurTap(uv: vec2f) -> vec2f {
  let c = texelCorner(src, uv);
  let across = c.w.x != 0.0;
  let down = c.w.y != 0.0;
  let t00 = cornerTexel(src, c, vec2i(0, 0)).xy;
  var t10 = t00;
  var t01 = t00;
  for (var k = 0u; k < opaque_count(select(0u, 1u, across)); k = k + 1u) {
    t10 = cornerTexel(src, c, vec2i(1, 0)).xy;
  }
  for (var k = 0u; k < opaque_count(select(0u, 1u, down)); k = k + 1u) {
    t01 = cornerTexel(src, c, vec2i(0, 1)).xy;
  }
  var t11 = select(t10, t01, down);
  for (var k = 0u; k < opaque_count(select(0u, 1u, across && down)); k = k + 1u) {
    t11 = cornerTexel(src, c, vec2i(1, 1)).xy;
  }
  return mix(mix(t00, t10, c.w.x), mix(t01, t11, c.w.x), c.w.y);
}

@fragment
fn fs_blur(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = max(vec2f(textureDimensions(src, 0)), vec2f(1.0));
  let texel = vec2i(floor(pos.xy));
  let uv = vec2f(textureLoad(table, vec2i(texel.x, 0), 0).w, textureLoad(table, vec2i(texel.y, 1), 0).w);
  let d = blur.axis.xy / size;
  var c = 0.383 * blurTap(uv);
  c += 0.242 * (blurTap(uv + d) + blurTap(uv - d));
  c += 0.061 * (blurTap(uv + 2.0 * d) + blurTap(uv - 2.0 * d));
  c += 0.006 * (blurTap(uv + 3.0 * d) + blurTap(uv - 3.0 * d));
  return roundHalf4(vec4f(c, 0.0, 0.0));
}
