// Prep's resampling along one axis, one fragment per processing column (row
// 0) or row (row 1): the first source texel under it and the weight of the
// next, the same for every pixel of that column or row. r the texel, g the
// weight.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/kinetic_trace/traceCommon.wgsl"

struct PrepParams {
  size: vec4f,  // procW, procH, 0, 0
}

@group(0) @binding(0) var<uniform> prep: PrepParams;
@group(0) @binding(1) var src: texture_2d<f32>;

// The fraction rounded to 1/256, ties to even.
fn weight256(f: f32) -> f32 {
  let t = f * 256.0;
  var n = floor(t);
  let rest = t - n;
  if (rest > 0.5 || (rest == 0.5 && (u32(n) & 1u) == 1u)) { n = n + 1.0; }
  return n / 256.0;
}

@fragment
fn fs_prep_axes(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let vertical = pos.y >= 1.0;
  let srcSize = select(f32(textureDimensions(src).x), f32(textureDimensions(src).y), vertical);
  let scaled = exactQuotient(pos.x * srcSize, select(prep.size.x, prep.size.y, vertical));
  let point = clamp(scaled - 0.5, 0.0, srcSize - 1.0);
  let a = floor(point);
  return vec4f(a, weight256(point - a), 0.0, 1.0);
}
