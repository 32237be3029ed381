// Corrected quotients and the explicit bilinear read of the ember veil
// passes, so that no GPU's filtering or division moves a light.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

fn emberDivide(v: f32, d: f32) -> f32 {
  return residualDivideFused(v, d);
}

fn emberUv(p: vec2f, size: vec2f) -> vec2f {
  return vec2f(emberDivide(p.x, size.x), emberDivide(p.y, size.y));
}

// The first n channels mixed (the rest a's), one fused step per channel in
// a loop of opaque length so that the step is compiled once, not n times. A
// fraction of few bits (a quarter-size target's) takes the short fused step.
fn emberLerpLanes(a: vec4f, b: vec4f, t: f32, n: u32) -> vec4f {
  // Three channels take exact_fma_short3 (the same bits): its plain steps
  // serve all three at once, without the loop's per-channel steps.
  if (n == 3u) { return vec4f(exact_fma_short3(b.xyz - a.xyz, t, a.xyz), a.w); }
  var r = a;
  for (var k = 0u; k < opaque_count(n); k++) {
    r[k] = exact_fma_short(b[k] - a[k], t, a[k]);
  }
  return r;
}

// emberLerpLanes (the same bits) for ends that are mixes themselves or a
// fraction of full mantissa: the short fused step hands either to
// exact_fma; the moderate one takes the float steps.
fn emberLerpLanesWide(a: vec4f, b: vec4f, t: f32, n: u32) -> vec4f {
  var r = a;
  for (var k = 0u; k < opaque_count(n); k++) {
    r[k] = exact_fma_moderate(b[k] - a[k], t, a[k]);
  }
  return r;
}

// emberLerpLanesWide's first three channels (the same bits), each step
// written out: a pass that mixes at every pixel pays more for the loop's
// steps than for compiling the fused step three times.
fn emberLerp3Wide(a: vec4f, b: vec4f, t: f32) -> vec3f {
  return vec3f(exact_fma_moderate(b.x - a.x, t, a.x), exact_fma_moderate(b.y - a.y, t, a.y),
               exact_fma_moderate(b.z - a.z, t, a.z));
}

// The texel of a fragment's position: the floor of a fragment centre
// k + 0.5 below the texture limit, whole and in range for wholeToU32x2.
fn emberFragmentTexel(pos: vec4f) -> vec2i {
  return vec2i(wholeToU32x2(floor(pos.xy)));
}

// One axis of emberQuad: the texel position at clamped to a side of dim
// texels, its texel lo, the next hi (clamped) and the fraction between. lo
// and hi are whole texels of the side, for wholeToU32 (or NaN for a NaN at,
// whose NaN fraction poisons every mixed lane).
fn emberSpan(at: f32, dim: f32) -> vec3f {
  let p = clamp(at, 0.0, dim - 1.0);
  let lo = floor(p);
  return vec3f(lo, min(lo + 1.0, dim - 1.0), p - lo);
}

// The mix across of emberSampleAt on texel row `row`, between the texels of
// span x (an emberSpan): its first n channels (the rest the left texel's).
fn emberMixAcross(t: texture_storage_2d<rgba16float, read>, x: vec3f, row: i32, n: u32) -> vec4f {
  let columns = vec2i(wholeToU32x2(x.xy));
  let a = textureLoad(t, vec2i(columns.x, row));
  let b = textureLoad(t, vec2i(columns.y, row));
  return emberLerpLanes(a, b, x.z, n);
}

// The four texels around texel position at (clamped to the texture) and the
// fractions between them; on a texel centre only a is read.
struct EmberQuad {
  a: vec4f,
  b: vec4f,
  c: vec4f,
  d: vec4f,
  q: vec2f,
  centre: bool,
}

// Where emberQuad reads at texel position at on a texture of dims texels:
// the texel lo, the next hi (each clamped to the texture) and the fractions.
struct EmberCorners {
  lo: vec2i,
  hi: vec2i,
  q: vec2f,
}

fn emberCorners(dims: vec2u, at: vec2f) -> EmberCorners {
  let x = emberSpan(at.x, f32(dims.x));
  let y = emberSpan(at.y, f32(dims.y));
  return EmberCorners(vec2i(wholeToU32x2(vec2f(x.x, y.x))), vec2i(wholeToU32x2(vec2f(x.y, y.y))), vec2f(x.z, y.z));
}

// On a texel centre the mix is that texel: the caller skips the fused steps.
fn emberOnCentre(k: EmberCorners) -> bool {
  return all(k.q == vec2f(0.0));
}

fn emberQuad(t: texture_2d<f32>, at: vec2f) -> EmberQuad {
  let k = emberCorners(textureDimensions(t, 0), at);
  let a = textureLoad(t, k.lo, 0);
  if (emberOnCentre(k)) { return EmberQuad(a, a, a, a, k.q, true); }
  return EmberQuad(a, textureLoad(t, vec2i(k.hi.x, k.lo.y), 0), textureLoad(t, vec2i(k.lo.x, k.hi.y), 0),
                   textureLoad(t, k.hi, 0), k.q, false);
}

// emberQuad of a read-only storage texture, whose loads lavapipe takes in
// fewer steps than a sampled texture's.
fn emberQuadHalf(t: texture_storage_2d<rgba16float, read>, at: vec2f) -> EmberQuad {
  let k = emberCorners(textureDimensions(t), at);
  let a = textureLoad(t, k.lo);
  if (emberOnCentre(k)) { return EmberQuad(a, a, a, a, k.q, true); }
  return EmberQuad(a, textureLoad(t, vec2i(k.hi.x, k.lo.y)), textureLoad(t, vec2i(k.lo.x, k.hi.y)),
                   textureLoad(t, k.hi), k.q, false);
}

// Whether every fused mix between the texels of s, and between mixes of
// them, is finite: each channel finite and below 2^126 in magnitude, so
// that two ends (texels, or mixes of them, within a rounding of their own
// ends) differ by less than 2^128. A mix by a fraction of 0 then adds a zero
// to its first end, which that end is unless it is -0 (the zero's sign
// could give +0): see emberNoNegativeZero.
fn emberQuadTame(s: EmberQuad) -> bool {
  let bound = vec4f(0x1p126f);
  return all(abs(s.a) < bound) && all(abs(s.b) < bound) && all(abs(s.c) < bound) && all(abs(s.d) < bound);
}

fn emberNoNegativeZero(v: vec4f) -> bool {
  return all(bitcast<vec4u>(v) != vec4u(0x80000000u));
}

// Whether s lies on a column of texel centres whose mixes across give a
// and c themselves.
fn emberOnColumn(s: EmberQuad) -> bool {
  return s.q.x == 0.0 && emberQuadTame(s) && emberNoNegativeZero(s.a) && emberNoNegativeZero(s.c);
}

// Whether s lies on a row of texel centres whose mix down gives top, the
// mix across on its first row, itself.
fn emberOnRow(s: EmberQuad, top: vec4f) -> bool {
  return s.q.y == 0.0 && emberQuadTame(s) && emberNoNegativeZero(top);
}

// The four texels around texel position at (uv * dims - 0.5, fused, for a
// uv with texel centres at half steps), clamped to the texture, mixed by
// their fractions: the first n channels (the others unmixed), for reads that
// take only the colour.
fn emberSampleAt(t: texture_2d<f32>, at: vec2f, n: u32) -> vec4f {
  return emberMixQuad(emberQuad(t, at), n);
}

// emberSampleAt of a read-only storage texture.
fn emberSampleAtHalf(t: texture_storage_2d<rgba16float, read>, at: vec2f, n: u32) -> vec4f {
  return emberMixQuad(emberQuadHalf(t, at), n);
}

// The mixes of emberSampleAt between the texels of s.
fn emberMixQuad(s: EmberQuad, n: u32) -> vec4f {
  if (s.centre) { return s.a; }
  if (emberOnColumn(s)) { return emberLerpLanesWide(s.a, s.c, s.q.y, n); }
  let top = emberLerpLanesWide(s.a, s.b, s.q.x, n);
  if (emberOnRow(s, top)) { return top; }
  let bottom = emberLerpLanesWide(s.c, s.d, s.q.x, n);
  return emberLerpLanesWide(top, bottom, s.q.y, n);
}

// One axis of a composite look sample, which depends on that axis alone:
// the uv, the texel positions of the source, lights and bloom reads (their
// sizes on the axis in dims) and the grain's position. `screen` is the
// fragment coordinate, `inv` emberDivide(1, scale), `churn` the grain's
// offset this frame.
struct EmberAxis {
  uv: f32,
  src: f32,
  lights: f32,
  bloom: f32,
  grain: f32,
}

fn emberAxis(uv: f32, screen: f32, dims: vec3f, inv: f32, scale: f32, churn: f32) -> EmberAxis {
  let authored = screen * inv;
  // One grain per document pixel.
  let pc = select(floor(authored) + 0.5, authored, scale == 1.0);
  return EmberAxis(uv, exact_fma(uv, dims.x, -0.5), exact_fma(uv, dims.y, -0.5), exact_fma(uv, dims.z, -0.5),
                   exact_fma(pc, 0.7, churn));
}

// emberUv and emberSampleAt (from a uv) again, with each repeated step (the
// two divisions, the position's two fused steps, the three emberLerpLanes
// mixes) through one call site in a loop the compiler cannot unroll:
// smaller programs for the passes that run on small targets, where the
// loops' run time does not count.

// emberUv, both axes through one residualDivideFusedLooped.
fn emberUvLooped(p: vec2f, size: vec2f) -> vec2f {
  var uv = p;
  for (var k = 0u; k < opaque_count(2u); k++) {
    uv[k] = residualDivideFusedLooped(p[k], size[k]);
  }
  return uv;
}

// emberSampleAt at the texel position of uv, the position's two steps and
// the three mixes each through one call site.
fn emberSampleLanesLooped(t: texture_storage_2d<rgba16float, read>, uv: vec2f, n: u32) -> vec4f {
  let dims = vec2f(textureDimensions(t));
  var at = uv;
  for (var k = 0u; k < opaque_count(2u); k++) {
    at[k] = exact_fma(uv[k], dims[k], -0.5);
  }
  return emberMixLanesLooped(t, at, n);
}

// The mixes of emberSampleLanesLooped at texel position at.
fn emberMixLanesLooped(t: texture_storage_2d<rgba16float, read>, at: vec2f, n: u32) -> vec4f {
  let s = emberQuadHalf(t, at);
  if (s.centre) { return s.a; }
  // Top (a to b), bottom (c to d), then top to bottom, through one call
  // site in a loop the compiler cannot unroll. On a column of texel
  // centres top and bottom are a and c, on a row of them the result is
  // top (see emberOnColumn and emberOnRow).
  var lo4 = s.a;
  var hi4 = s.b;
  var f = s.q.x;
  var top = s.a;
  var r = s.a;
  var i = 0u;
  if (emberOnColumn(s)) {
    r = s.c;
    i = 2u;
  }
  for (; i < opaque_count(3u); i++) {
    if (i == 1u) {
      if (emberOnRow(s, r)) { return r; }
      top = r;
      lo4 = s.c;
      hi4 = s.d;
    }
    if (i == 2u) {
      lo4 = top;
      hi4 = r;
      f = s.q.y;
    }
    r = emberLerpLanes(lo4, hi4, f, n);
  }
  return r;
}

fn emberSampleLooped(t: texture_storage_2d<rgba16float, read>, uv: vec2f) -> vec4f {
  return emberSampleLanesLooped(t, uv, 4u);
}
