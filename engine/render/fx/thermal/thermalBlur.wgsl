// One leg of the thermal soften and glow blurs: seven taps along the axis,
// stored at half precision. Only value and coverage (x, y) are blurred, and
// z and w are written as 0: the next leg, the pair pass, the look and the
// glow read x and y of a blurred field, and the feedback reads x of the
// history and passes the field's y, z and w on. The history's z and w are
// read by no pass (the drive's previous tone comes from the extract): a
// change that reads them has to blur them again.

//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct ThermalBlurStep {
  axis: vec4f,  // the leg's step in texels along x or y (the other is 0), 0, 0
}

@group(0) @binding(0) var<uniform> blur: ThermalBlurStep;
// The leg's source, always an rgba16float field target, and the table, read
// without a sampled load's mip-level steps: every texel read is in range
// (the spans clamp theirs, the table is as wide as the field's longest side).
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var thermal_sampler: sampler;
// The field's uv per column (row 0) and row (row 1), in w: the blur's own
// uv, as every blur source is at the field size.
@group(0) @binding(3) var table: texture_storage_2d<rgba32float, read>;

// A tap reads as thermalSample does (texelSpan finds texelCorner's texels and
// weight on one axis), but where the second row (or column) weighs exactly 0
// the first one stands in for it instead of being read: the blur's taps along
// one axis share the weight across it, which is 0 on most rows. Field texels
// are finite (the drive pass reads NaN as 0 and clamps the rest, the feedback
// mixes them at rates within 0..1) and never negative, so a texel weighed by
// 0 adds nothing but the sign of a zero, which the look's 1 - value drops.
//
// Each read that may be left out sits in a loop of at most one round, not
// a branch: the software GPU skips such a loop for a group of pixels none
// of which enters it, and that measured faster than the branches.
//
// A leg moves its taps along one axis only, so the span on the other axis
// is the fragment's own for all seven taps (uv + 0 is uv): each leg has its
// entry, which works it out once.

// The tap between the texels of span x and span y.
fn spanTap(x: TexelSpan, y: TexelSpan) -> vec2f {
  let x_next = x.w != 0.0;
  let y_next = y.w != 0.0;
  let t00 = textureLoad(src, vec2i(x.lo, y.lo)).xy;
  var t10 = t00;
  var t01 = t00;
  for (var k = 0u; k < opaque_count(select(0u, 1u, x_next)); k = k + 1u) {
    t10 = textureLoad(src, vec2i(x.hi, y.lo)).xy;
  }
  for (var k = 0u; k < opaque_count(select(0u, 1u, y_next)); k = k + 1u) {
    t01 = textureLoad(src, vec2i(x.lo, y.hi)).xy;
  }
  var t11 = select(t10, t01, y_next);
  for (var k = 0u; k < opaque_count(select(0u, 1u, x_next && y_next)); k = k + 1u) {
    t11 = textureLoad(src, vec2i(x.hi, y.hi)).xy;
  }
  return mix(mix(t00, t10, x.w), mix(t01, t11, x.w), y.w);
}

// The tap of a leg along x at u, on the fragment's row.
fn tapAlongX(u: f32, row: TexelSpan) -> vec2f {
  return spanTap(texelSpan(u, textureDimensions(src).x), row);
}

// The tap of a leg along y at v, on the fragment's column.
fn tapAlongY(column: TexelSpan, v: f32) -> vec2f {
  return spanTap(column, texelSpan(v, textureDimensions(src).y));
}

// The seven taps weighed: the centre, then the pairs one, two and three
// steps out.
fn weighTaps(c0: vec2f, p1: vec2f, m1: vec2f, p2: vec2f, m2: vec2f, p3: vec2f, m3: vec2f) -> vec2f {
  var c = 0.383 * c0;
  c += 0.242 * (p1 + m1);
  c += 0.061 * (p2 + m2);
  c += 0.006 * (p3 + m3);
  return c;
}

// The fragment's uv and the leg's step in uv.
struct Leg {
  uv: vec2f,
  d: vec2f,
}

fn legAt(pos: vec4f) -> Leg {
  let size = max(vec2f(textureDimensions(src)), vec2f(1.0));
  let texel = vec2i(wholeToU32x2(floor(pos.xy)));
  let uv = vec2f(textureLoad(table, vec2i(texel.x, 0)).w, textureLoad(table, vec2i(texel.y, 1)).w);
  return Leg(uv, blur.axis.xy / size);
}

@fragment
fn fs_blur_x(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let leg = legAt(pos);
  let u = leg.uv.x;
  let d = leg.d.x;
  let row = texelSpan(leg.uv.y, textureDimensions(src).y);
  let c = weighTaps(tapAlongX(u, row), tapAlongX(u + d, row), tapAlongX(u - d, row), tapAlongX(u + 2.0 * d, row),
                    tapAlongX(u - 2.0 * d, row), tapAlongX(u + 3.0 * d, row), tapAlongX(u - 3.0 * d, row));
  return roundHalf4(vec4f(c, 0.0, 0.0));
}

@fragment
fn fs_blur_y(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let leg = legAt(pos);
  let v = leg.uv.y;
  let d = leg.d.y;
  let column = texelSpan(leg.uv.x, textureDimensions(src).x);
  let c = weighTaps(tapAlongY(column, v), tapAlongY(column, v + d), tapAlongY(column, v - d),
                    tapAlongY(column, v + 2.0 * d), tapAlongY(column, v - 2.0 * d), tapAlongY(column, v + 3.0 * d),
                    tapAlongY(column, v - 3.0 * d));
  return roundHalf4(vec4f(c, 0.0, 0.0));
}
