// The direction colour of a vector: a defined arc tangent (a fused odd
// series after one octant fold), turned into a hue at saturation 0.72.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/kinetic_trace/traceCommon.wgsl"

const TRACE_PI: f32 = 3.14159265358979;
const TRACE_ATAN_SERIES = array<f32, 10>(-1.0 / 19.0, 1.0 / 17.0, -1.0 / 15.0, 1.0 / 13.0, -1.0 / 11.0, 1.0 / 9.0,
                                         -1.0 / 7.0, 1.0 / 5.0, -1.0 / 3.0, 1.0);

// The arc tangent's series at r = min / max (octant-folded, with its base),
// and the quadrant: a defined angle of (x, y).
fn atanFromRatio(x: f32, y: f32, r: f32, base: f32) -> f32 {
  let a = abs(x);
  let b = abs(y);
  if (a == 0.0 && b == 0.0) { return 0.0; }
  if (a == 0.0) { return select(-TRACE_PI / 2.0, TRACE_PI / 2.0, y >= 0.0); }
  let z = r * r;
  // The series from 1/21 down, then r times it plus the base, through one
  // call site.
  var p: f32 = 1.0 / 21.0;
  for (var k = 0u; k < opaque_count(11u); k = k + 1u) {
    let last = k == 10u;
    p = exact_fma(select(p, r, last), select(z, p, last), select(TRACE_ATAN_SERIES[min(k, 9u)], base, last));
  }
  var angle = p;
  if (b > a) { angle = TRACE_PI / 2.0 - angle; }
  if (x < 0.0) { angle = TRACE_PI - angle; }
  if (y < 0.0) { angle = -angle; }
  return angle;
}

// The arc tangent's two quotients (min / max, then the fold above tan(pi/8))
// and the hue's, through one call site.
fn directionColour(v: vec2f) -> vec3f {
  let a = abs(v.x);
  let b = abs(v.y);
  var r = 0.0;
  var base = 0.0;
  var hue = 0.0;
  for (var k = 0u; k < opaque_count(3u); k = k + 1u) {
    var n = min(a, b);
    var d = max(a, b);
    if (k == 1u) {
      n = r - 1.0;
      d = r + 1.0;
    }
    if (k == 2u) {
      var angle = atanFromRatio(v.x, v.y, r, base);
      if (v.x == 0.0) { angle = select(-TRACE_PI / 2.0, TRACE_PI / 2.0, v.y >= 0.0); }
      if (v.y == 0.0) { angle = select(TRACE_PI, 0.0, v.x >= 0.0); }
      n = angle;
      d = 6.28318530718;
    }
    let q = exactQuotient(n, d);
    if (k == 0u) { r = q; }
    if (k == 1u && r > 0.4142135623730951) {
      r = q;
      base = TRACE_PI / 4.0;
    }
    if (k == 2u) { hue = fract(q + 0.5); }
  }
  let k = abs(fract(hue + vec3f(0.0, 0.6666667, 0.3333333)) * 6.0 - 3.0);
  return 1.0 + 0.72 * (clamp(k - 1.0, vec3f(0.0), vec3f(1.0)) - 1.0);
}
