// One leg of the thermal soften and glow blurs: seven taps along the axis,
// stored at half precision. Only value and coverage (x, y) are blurred: the
// look, the glow and the feedback read no other channel of a blurred field
// (the feedback passes z and w on unread), so z and w are written as 0.

//! import "shared/wgsl/half.wgsl"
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

// A tap reads as thermalSample does, but where the second row (or column)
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
//
// A leg moves its taps along one axis only, so the texels and the weight
// across it are the fragment's own for all seven taps (uv + 0 is uv): each
// leg has its entry, which works them out once.

// The two texels across a leg, clamped, and the weight between them.
struct Across {
  lo: i32,
  hi: i32,
  w: f32,
}

fn acrossAt(v: f32, n: u32) -> Across {
  let p = v * f32(n) - 0.5;
  let base = floor(p);
  let last = i32(n) - 1;
  return Across(clamp(i32(base), 0, last), clamp(i32(base) + 1, 0, last), p - base);
}

// The tap of a leg along x at (u, the row's v).
fn tapAlongX(u: f32, row: Across) -> vec2f {
  let c = acrossAt(u, textureDimensions(src, 0).x);
  let across = c.w != 0.0;
  let down = row.w != 0.0;
  let t00 = textureLoad(src, vec2i(c.lo, row.lo), 0).xy;
  var t10 = t00;
  var t01 = t00;
  for (var k = 0u; k < opaque_count(select(0u, 1u, across)); k = k + 1u) {
    t10 = textureLoad(src, vec2i(c.hi, row.lo), 0).xy;
  }
  for (var k = 0u; k < opaque_count(select(0u, 1u, down)); k = k + 1u) {
    t01 = textureLoad(src, vec2i(c.lo, row.hi), 0).xy;
  }
  var t11 = select(t10, t01, down);
  for (var k = 0u; k < opaque_count(select(0u, 1u, across && down)); k = k + 1u) {
    t11 = textureLoad(src, vec2i(c.hi, row.hi), 0).xy;
  }
  return mix(mix(t00, t10, c.w), mix(t01, t11, c.w), row.w);
}

// The tap of a leg along y at (the column's u, v).
fn tapAlongY(column: Across, v: f32) -> vec2f {
  let c = acrossAt(v, textureDimensions(src, 0).y);
  let across = column.w != 0.0;
  let down = c.w != 0.0;
  let t00 = textureLoad(src, vec2i(column.lo, c.lo), 0).xy;
  var t10 = t00;
  var t01 = t00;
  for (var k = 0u; k < opaque_count(select(0u, 1u, across)); k = k + 1u) {
    t10 = textureLoad(src, vec2i(column.hi, c.lo), 0).xy;
  }
  for (var k = 0u; k < opaque_count(select(0u, 1u, down)); k = k + 1u) {
    t01 = textureLoad(src, vec2i(column.lo, c.hi), 0).xy;
  }
  var t11 = select(t10, t01, down);
  for (var k = 0u; k < opaque_count(select(0u, 1u, across && down)); k = k + 1u) {
    t11 = textureLoad(src, vec2i(column.hi, c.hi), 0).xy;
  }
  return mix(mix(t00, t10, column.w), mix(t01, t11, column.w), c.w);
}

// The fragment's uv and the leg's step in uv.
struct Leg {
  uv: vec2f,
  d: vec2f,
}

fn legAt(pos: vec4f) -> Leg {
  let size = max(vec2f(textureDimensions(src, 0)), vec2f(1.0));
  let texel = vec2i(floor(pos.xy));
  let uv = vec2f(textureLoad(table, vec2i(texel.x, 0), 0).w, textureLoad(table, vec2i(texel.y, 1), 0).w);
  return Leg(uv, blur.axis.xy / size);
}

@fragment
fn fs_blur_x(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let leg = legAt(pos);
  let u = leg.uv.x;
  let d = leg.d.x;
  let row = acrossAt(leg.uv.y, textureDimensions(src, 0).y);
  var c = 0.383 * tapAlongX(u, row);
  c += 0.242 * (tapAlongX(u + d, row) + tapAlongX(u - d, row));
  c += 0.061 * (tapAlongX(u + 2.0 * d, row) + tapAlongX(u - 2.0 * d, row));
  c += 0.006 * (tapAlongX(u + 3.0 * d, row) + tapAlongX(u - 3.0 * d, row));
  return roundHalf4(vec4f(c, 0.0, 0.0));
}

@fragment
fn fs_blur_y(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let leg = legAt(pos);
  let v = leg.uv.y;
  let d = leg.d.y;
  let column = acrossAt(leg.uv.x, textureDimensions(src, 0).x);
  var c = 0.383 * tapAlongY(column, v);
  c += 0.242 * (tapAlongY(column, v + d) + tapAlongY(column, v - d));
  c += 0.061 * (tapAlongY(column, v + 2.0 * d) + tapAlongY(column, v - 2.0 * d));
  c += 0.006 * (tapAlongY(column, v + 3.0 * d) + tapAlongY(column, v - 3.0 * d));
  return roundHalf4(vec4f(c, 0.0, 0.0));
}
