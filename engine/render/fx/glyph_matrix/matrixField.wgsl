// The marks effects' corrected division and the field steps they pin: the
// field value kept to half precision, the cell hash, the rotation and the
// temporal dither, staged so that every GPU turns and picks the same marks.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"

// x / d from the reciprocal, corrected once for its last-place error.
fn matrixDivide(x: f32, d: f32) -> f32 {
  return reciprocalDivideBy(x, d, exact_div(1.0, d));
}

// Both lanes from one division in a loop the compiler cannot unroll.
fn matrixDivide2(x: vec2f, d: vec2f) -> vec2f {
  var q = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    q[k] = matrixDivide(x[k], d[k]);
  }
  return q;
}

// The periodic modes (sweep, spiral, contour) wrap a rounded 1 to 0.
fn matrixFieldValue(fp: FieldParams, v: f32) -> f32 {
  let h = roundHalf(v);
  let mode = fp.f0.x;
  let periodic = (mode > 1.5 && mode < 3.5) || (mode > 4.5 && mode < 5.5);
  if (periodic && h == 1.0) { return 0.0; }
  return h;
}

fn matrixFieldHash(x: f32, y: f32) -> f32 {
  return fract(repro_mul(reproducibleSin(exact_fma(y, 311.7, repro_mul(x, 127.1))), 43758.5453));
}

fn matrixFieldRotation(fp: FieldParams, f: f32, column: f32, row: f32, t: f32) -> f32 {
  var rot = 0.0;
  if (fp.f1.w > 0.001) {
    rot = repro_mul(repro_mul(f - 0.5, fp.f1.w), 3.1415926);
  }
  if (fp.f2.x > 0.001) {
    let k = matrixDivide(1.0, select(1.0, fp.f4.y, fp.f4.y > 0.0));
    let h = matrixFieldHash(repro_mul(column, k), repro_mul(row, k));
    let q = floor(repro_add(repro_add(repro_mul(f, 4.0), repro_mul(t, 4.0)), repro_mul(repro_mul(h, fp.f2.x), 4.0)));
    rot = repro_add(rot, repro_mul(q - repro_mul(floor(q / 4.0), 4.0), 1.5707963));
  }
  return rot;
}

fn matrixFieldQuantise(fp: FieldParams, index: f32, column: f32, row: f32) -> f32 {
  let a = fp.f2.w;
  if (a <= 0.001) { return round(index); }
  let L = select(5.0, fp.f4.w, fp.f4.w > 0.0);
  let frames = max(1.0, round(repro_mul(60.0, L)));
  let frame = floor(repro_mul(fp.f4.z, frames));
  let v = fract(repro_add(matrixFieldHash(repro_mul(column, 1.7), repro_mul(row, 2.3)), repro_mul(frame, 0.61803398875)));
  return floor(repro_add(repro_add(index, repro_mul(repro_mul(v - 0.5, a), 1.6)), 0.5));
}
