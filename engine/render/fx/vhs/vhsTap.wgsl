// The prep-picture reads of the tap passes, once per column and prep row:
// horizontal interpolation only, in one prep row. The importer declares
// `params`.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(1) var prep_tex: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(3) var lines_tex: texture_storage_2d<rgba32float, read>;

// Where a tap pass's fragment reads: its prep row, its column's lab uv x,
// and the reference pixel and one output pixel as lab uv x spans.
struct TapPlace {
  row: i32,
  x: f32,
  vpx: f32,
  tx: f32,
}

fn tapPlace(frag: vec4f) -> TapPlace {
  return TapPlace(i32(wholeToU32(floor(frag.y))), vhsColumnUvX(lines_tex, frag.x), params.refPixel,
                  1.0 / params.resolution.x);
}

// Prep row `row` at lab uv x `x`.
fn tap(row: i32, x: f32) -> vec4f {
  let dims = vec2i(textureDimensions(prep_tex));
  let t = x * f32(dims.x) - 0.5;
  let t0 = floor(t);
  let last = f32(dims.x - 1);
  let a = textureLoad(prep_tex, vec2i(i32(wholeTexel(t0, last)), row));
  let b = textureLoad(prep_tex, vec2i(i32(wholeTexel(t0 + 1.0, last)), row));
  return mix(a, b, t - t0);
}

fn lumaOf(c: vec3f) -> f32 {
  return radd(radd(rmul(c.r, 0.299), rmul(c.g, 0.587)), rmul(c.b, 0.114));
}

fn lumaAt(at: TapPlace, dx: f32) -> f32 {
  return lumaOf(tap(at.row, at.x + dx).rgb);
}

fn iqOf(c: vec3f) -> vec2f {
  let i = radd(radd(rmul(c.r, 0.596), rmul(c.g, -0.274)), rmul(c.b, -0.322));
  let q = radd(radd(rmul(c.r, 0.211), rmul(c.g, -0.523)), rmul(c.b, 0.312));
  return vec2f(i, q);
}
