// Shape engine, tone grid: one texel per tap (5 x 7 per cell), the ink a
// tap asks for (0 none .. 1 full), or, with the second ink, each ink's
// density from a two-ink separation of the picture.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/ascii_shape/asciiShapeCommon.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> shape: ShapeParams;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var mean_tex: texture_2d<f32>;
@group(0) @binding(4) var border_tex: texture_2d<f32>;

const TAP_X = array<f32, 5>(0.1, 0.3, 0.5, 0.7, 0.9);
const TAP_Y = array<f32, 7>(0.0714285746, 0.214285716, 0.357142866, 0.5, 0.642857134, 0.785714269, 0.928571403);

@fragment
fn fs_sub(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let s = vec2i(floor(frag.xy));
  let cell = vec2i(s.x / SUB_X, s.y / SUB_Y);
  let local = s - cell * vec2i(SUB_X, SUB_Y);
  let dim = vec2f(textureDimensions(src_tex));
  let per = vec2f(residualDivide(dim.x, shape.grid.x), residualDivide(dim.y, shape.grid.y));
  let tap = vec2i(i32(floor((f32(cell.x) + TAP_X[local.x]) * per.x)), i32(floor((f32(cell.y) + TAP_Y[local.y]) * per.y)));
  let texel = textureLoad(src_tex, clamp(tap, vec2i(0), vec2i(dim) - 1), 0);
  if (shape.risoK.w > 0.5) {
    let r = max(texel.rgb * shape.risoP.xyz, vec3f(0.001));
    let y = vec3f(powerLog2(r.r, 0), powerLog2(r.g, 0), powerLog2(r.b, 0));
    let A = shape.risoA;
    let B = shape.risoB;
    let ya = exact_fma(y.r, A.x, exact_fma(y.g, A.y, y.b * A.z));
    let yb = exact_fma(y.r, B.x, exact_fma(y.g, B.y, y.b * B.z));
    let first = clamp(exact_fma(ya, B.w, -(yb * shape.risoP.w)) * shape.risoK.x, 0.0, 1.0);
    var second = 0.0;
    if (shape.risoK.y <= 0.5) {
      second = clamp(exact_fma(yb, A.w, -(ya * shape.risoP.w)) * shape.risoK.x, 0.0, 1.0);
    }
    return vec4f(1.0 - asciiAdjustTone(ascii, 1.0 - first), 1.0 - asciiAdjustTone(ascii, 1.0 - second), 0.0, 1.0);
  }
  var lum = asciiLuminance(texel.rgb);
  let detail = shape.pick.z;
  if (detail > 0.0) {
    let mean = textureLoad(mean_tex, cell, 0).r;
    lum = exact_fma(detail, lum - mean, lum);
  }
  var toneV = 1.0 - asciiAdjustTone(ascii, lum);
  if (shape.follow.x > 0.5 && textureLoad(border_tex, vec2i(0), 0).r > 0.5) { toneV = 1.0 - toneV; }
  return vec4f(toneV, 0.0, 0.0, 1.0);
}
