// What the kinetic trace passes share: the step block, the analysis state
// they hand each other through a storage buffer, and the pinned arithmetic
// (exact quotients, the 1/4096 coordinate lattice, byte texels, the trace
// sample, luminance and the corrected root).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"

struct TraceStep {
  sizes: vec4f,  // procW, procH, 96, analysis height
  grid: vec4f,   // 44, percentile grid height, 30, search grid height
  ranks: vec4f,  // samples, 68th index, 90th index, 0
  clock: vec4f,  // time since the reset, base threshold, noise weight, first frame
}

struct TraceState {
  signal: vec4f,  // threshold (1 on a cut), shake x, shake y (uv), activity
  stats: vec4f,   // cut, noise floor, high change, threshold before the cut
  times: vec4f,   // last fine, medium, broad refresh, 0
  flags: vec4f,   // refresh fine, medium, broad, chosen shift
  bins: vec4f,    // 68th coarse bin, rank in it, 90th coarse bin, rank in it
}

fn exactQuotient(a: f32, b: f32) -> f32 {
  return residualDivideFusedLooped(a, b);
}

// Per component through one call site: a loop the compiler cannot unroll.
fn exactQuotient2(a: vec2f, b: vec2f) -> vec2f {
  var q = vec2f(0.0);
  for (var i = 0u; i < opaque_count(2u); i = i + 1u) {
    q[i] = residualDivideFusedLooped(a[i], b[i]);
  }
  return q;
}

fn lattice2(v: vec2f) -> vec2f {
  return floor(v * 4096.0 + 0.5) / 4096.0;
}

fn lerpFused(a: f32, b: f32, w: f32) -> f32 {
  return exact_fma(b - a, w, a);
}

fn lerpFused4(a: vec4f, b: vec4f, w: f32) -> vec4f {
  var v = vec4f(0.0);
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) {
    v[i] = lerpFused(a[i], b[i], w);
  }
  return v;
}

// Four texels (x0 y0, x1 y0, x0 y1, x1 y1) blended at weights w: the rows
// across, then down. The texels must be byteTexel4 values (finite, never
// -0), for which lerpFused(a, b, 0) is a: so with `skip` only the blends a
// nonzero weight needs run, the top row across, and the bottom row's blends
// and the blend down only when w.y is not 0. The caller still loads all
// four texels. One call site, in a loop as long as the blends. A loop ends when the pixels the draw covers are done, so
// a program whose screen derivatives read the helper pixels of a quad
// runs every blend.
fn lerpFused2d(t00: vec4f, t10: vec4f, t01: vec4f, t11: vec4f, w: vec2f, skip: bool) -> vec4f {
  let left = array<vec4f, 2>(t00, t01);
  let right = array<vec4f, 2>(t10, t11);
  let down = w.y != 0.0 || !skip;
  let nx = select(0u, select(4u, 8u, down), w.x != 0.0 || !skip);
  let n = nx + select(0u, 4u, down);
  var rows = left;
  var out = vec4f(0.0);
  for (var i = 0u; i < opaque_count(n); i = i + 1u) {
    let y = i >= nx;
    let r = select(i / 4u, 0u, y);
    let c = i % 4u;
    let v = lerpFused(select(left[r][c], rows[0][c], y), select(right[r][c], rows[1][c], y), select(w.x, w.y, y));
    if (y) { out[c] = v; } else { rows[r][c] = v; }
  }
  return select(rows[0], out, down);
}

// a.z b.z + (a.y b.y + a.x b.x), each sum fused, through one call site.
fn fusedDot3(a: vec3f, b: vec3f) -> f32 {
  var v = a.x * b.x;
  for (var i = 1u; i < 1u + opaque_count(2u); i = i + 1u) {
    v = exact_fma(a[i], b[i], v);
  }
  return v;
}

const TRACE_LUMA = vec3f(0.2126, 0.7152, 0.0722);

fn luminanceFused(c: vec3f) -> f32 {
  return fusedDot3(c, TRACE_LUMA);
}

// smoothstep with the quotient exact, and plain mixes.
fn smoothUnit(e0: f32, e1: f32, x: f32) -> f32 {
  let t = clamp(exactQuotient(x - e0, e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

fn mixUnit(a: f32, b: f32, t: f32) -> f32 {
  return a * (1.0 - t) + b * t;
}

fn mix3(a: vec3f, b: vec3f, t: f32) -> vec3f {
  return a * (1.0 - t) + b * t;
}

// sqrt(s) corrected by one residual step with a refined 1 / (2 r): the
// four fused steps through one call site, in order
// e = fma(-2r, h0, 1), h = fma(h0, e, h0), d = fma(-r, r, s), fma(d, h, r).
fn correctedRoot(s: f32) -> f32 {
  if (s <= 0.0) { return 0.0; }
  let r = sqrt(s);
  let h0 = 1.0 / (2.0 * r);
  var v = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    var a = -2.0 * r;
    var b = h0;
    var c = 1.0;
    switch k {
      case 1u: { a = h0; b = v[0]; c = h0; }
      case 2u: { a = -r; b = r; c = s; }
      case 3u: { a = v[2]; b = v[1]; c = r; }
      default: {}
    }
    v[k] = exact_fma(a, b, c);
  }
  return v[3];
}
