// Texture reads with the same bits on every GPU: a four-tap linear filter
// whose weights are rounded to eight fractional bits, as a hardware linear
// sampler rounds them.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// The holo passes' quotient: residualDivideFusedQuick.
fn holoDivide(v: f32, d: f32) -> f32 {
  return residualDivideFusedQuick(v, d);
}

// Both lanes through one holoDivide, compiled once.
fn holoDivide2(v: vec2f, d: vec2f) -> vec2f {
  var out = vec2f(0.0);
  for (var i = 0u; i < opaque_count(2u); i = i + 1u) {
    out[i] = holoDivide(v[i], d[i]);
  }
  return out;
}

// Round half to even, of v from 0 to 256 (or NaN, which gives NaN).
fn filterRound(v: f32) -> f32 {
  let f = floor(v);
  let r = v - f;
  let odd = (wholeToU32(f) & 1u) == 1u;
  return select(f, f + 1.0, r > 0.5 || (r == 0.5 && odd));
}

// Whether v is below 2^126 in size (finite, with a finite difference from
// any other such value).
fn holoSmall(v: f32) -> bool {
  return (bitcast<u32>(v) & 0x7fffffffu) < 0x7e800000u;
}

// Where a four-tap read of uv falls: the texture's size, the texel at the
// top left of the four and the weights rounded to eight fractional bits.
struct HoloGrid {
  dims: vec2i,
  base: vec2i,
  w: vec2f,
  baseF: vec2f,  // base, in float
}

fn holoGrid(tex: texture_2d<f32>, uv: vec2f) -> HoloGrid {
  return holoGridOf(vec2i(textureDimensions(tex)), uv);
}

// holoGrid on a texture of `dims` texels.
fn holoGridOf(dims: vec2i, uv: vec2f) -> HoloGrid {
  var g: HoloGrid;
  g.dims = dims;
  let position = uv * vec2f(g.dims) - 0.5;
  let base = floor(position);
  let fraction = position - base;
  g.w = vec2f(filterRound(fraction.x * 256.0), filterRound(fraction.y * 256.0)) / 256.0;
  g.base = vec2i(base);
  g.baseF = base;
  return g;
}

// The texel `offset` from the grid's base, clamped to the edge.
fn holoTexel(g: HoloGrid, offset: vec2i) -> vec2i {
  return clamp(g.base + offset, vec2i(0), g.dims - 1);
}

// One axis of a four-tap read in one number: the first texel (not yet
// clamped) times 512 plus the weight times 256, a whole number below 2^24
// (so exact) on textures below 32,000 texels a side.
fn holoAxisCode(base: i32, w: f32) -> f32 {
  return f32(base) * 512.0 + w * 256.0;
}

// holoTexel's clamps along one axis, done in float: both texels are whole
// and in range for any base but NaN; from 2^31 up (+inf too) the base
// saturates and its next texel wraps to 0, as holoTexel's i32 sum does.
fn holoTexelPair(base: f32, size: i32) -> vec2i {
  let edge = f32(size - 1);
  let first = clamp(base, 0.0, edge);
  let next = select(clamp(base + 1.0, 0.0, edge), 0.0, base >= 2147483648.0);
  return vec2i(wholeToU32x2(vec2f(first, next)));
}

// A coded axis read on a texture of `size` texels along it: its two texels
// (clamped to the edge) and its weight.
struct HoloAxis {
  texels: vec2i,
  w: f32,
}

fn holoAxis(code: f32, size: i32) -> HoloAxis {
  let base = floor(code * 0.001953125);
  var a: HoloAxis;
  a.w = (code - base * 512.0) * 0.00390625;
  // Whole and in range (codes are finite: holoAxisCode).
  a.texels = holoTexelPair(base, size);
  return a;
}

// The flags of a row of the composite's axis table (holoAxes.wgsl): its
// scene reads may take the row above alone (a row weight of 0 over a row
// flagged finite); its source read has a row weight of 0 and both of its
// rows flagged finite.
const HOLO_SCENE_ROW_ALONE = 1u;
const HOLO_SOURCE_ROW_ALONE = 2u;
// Its scene reads' row above is flagged finite too (with HOLO_SCENE_ROW_ALONE).
const HOLO_SCENE_ABOVE_FINITE = 4u;

// The four texels around uv (clamped to the edge) and the rounded weights.
struct HoloTaps {
  a: vec4f,
  b: vec4f,
  c: vec4f,
  d: vec4f,
  w: vec2f,
}

// The texels of columns xs and rows ys (clamped to the edge already) of a
// read-only storage texture, the first of them (column xs.x, row ys.x) read
// already.
fn holoTapsFrom(first: vec4f, tex: texture_storage_2d<rgba16float, read>, xs: vec2i, ys: vec2i, w: vec2f) -> HoloTaps {
  var t: HoloTaps;
  t.w = w;
  t.a = first;
  t.b = textureLoad(tex, vec2i(xs.y, ys.x));
  t.c = textureLoad(tex, vec2i(xs.x, ys.y));
  t.d = textureLoad(tex, vec2i(xs.y, ys.y));
  return t;
}

// A grid's columns and rows (xy, zw), clamped to the edge: any uv but NaN
// (+inf is reached on a tiny frame width).
fn holoGridTexels(g: HoloGrid) -> vec4i {
  return vec4i(holoTexelPair(g.baseF.x, g.dims.x), holoTexelPair(g.baseF.y, g.dims.y));
}

// The taps of uv on a read-only storage texture (plain texel loads).
fn holoTapsStored(tex: texture_storage_2d<rgba16float, read>, uv: vec2f) -> HoloTaps {
  let g = holoGridOf(vec2i(textureDimensions(tex)), uv);
  let at = holoGridTexels(g);
  return holoTapsFrom(textureLoad(tex, at.xz), tex, at.xy, at.zw, g.w);
}

// The filtered channels first .. first + n - 1 (the others 0), with a weight
// of 0 or 1 (a target read at its own pixel centres) taken without fusing.
fn holoFilterSome(t: HoloTaps, first: u32, n: u32) -> vec4f {
  var out = vec4f(0.0);
  for (var k = 0u; k < opaque_count(n); k = k + 1u) {
    let i = first + k;
    let top = exact_fma_short(t.b[i] - t.a[i], t.w.x, t.a[i]);
    // With a row weight of 0, (bottom - top) * 0 + top is top itself when
    // bottom - top is finite (every texel below 2^126) and top is not -0:
    // the bottom row is then not needed.
    if (t.w.y == 0.0) {
      let small = holoSmall(t.a[i]) & holoSmall(t.b[i]) & holoSmall(t.c[i]) & holoSmall(t.d[i]);
      if (small && bitcast<u32>(top) != 0x80000000u) {
        out[i] = top;
        continue;
      }
    }
    let bottom = exact_fma_short(t.d[i] - t.c[i], t.w.x, t.c[i]);
    out[i] = exact_fma_short(bottom - top, t.w.y, top);
  }
  return out;
}

// Of a read-only storage texture.
fn holoSampleSome(tex: texture_storage_2d<rgba16float, read>, uv: vec2f, first: u32, n: u32) -> vec4f {
  return holoFilterSome(holoTapsStored(tex, uv), first, n);
}

// holoFilterSome of channels 0 .. 2 of the texels of columns xs and rows ys
// (clamped to the edge already), with `flagged` where the row weight is 0
// and every colour of row ys.y is below 2^126: the row above is then taken
// alone, without reading the row below. `aboveFinite` (set only with
// `flagged`) adds that every texel of row ys.x is below 2^126 too: with a
// column weight of 0 the row above's step (b - a) * 0 + a is then a itself
// where a is not -0, and the read is its first texel, the second not read.
// The texture is read as a read-only storage texture (a plain texel load).
fn holoSampleRgbAt(tex: texture_storage_2d<rgba16float, read>, xs: vec2i, ys: vec2i, w: vec2f, flagged: bool,
                   aboveFinite: bool) -> vec3f {
  let ta = textureLoad(tex, vec2i(xs.x, ys.x));
  if (w.x == 0.0 && aboveFinite && all(bitcast<vec3u>(ta.xyz) != vec3u(0x80000000u))) {
    return ta.xyz;
  }
  let tb = textureLoad(tex, vec2i(xs.y, ys.x));
  // The row above's three channels at once.
  let top = exact_fma_short3(tb.xyz - ta.xyz, w.x, ta.xyz);
  var out = top;
  let small = vec3<bool>(holoSmall(ta.x) && holoSmall(tb.x), holoSmall(ta.y) && holoSmall(tb.y),
                         holoSmall(ta.z) && holoSmall(tb.z));
  let done = vec3<bool>(flagged) & small & (bitcast<vec3u>(top) != vec3u(0x80000000u));
  if (!all(done)) {
    // As holoFilterSome, on the row below too.
    let tc = textureLoad(tex, vec2i(xs.x, ys.y));
    let td = textureLoad(tex, vec2i(xs.y, ys.y));
    for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
      if (done[i]) { continue; }
      if (w.y == 0.0) {
        if (small[i] && holoSmall(tc[i]) && holoSmall(td[i]) && bitcast<u32>(top[i]) != 0x80000000u) { continue; }
      }
      let bottom = exact_fma_short(td[i] - tc[i], w.x, tc[i]);
      out[i] = exact_fma_short(bottom - top[i], w.y, top[i]);
    }
  }
  return out;
}

// holoFilterSome of the four channels of the texels of columns xs and rows
// ys (clamped to the edge already), with `rowAlone` where the row weight is
// 0 and every texel of both rows is below 2^126 in size (the caller's
// HOLO_SOURCE_ROW_ALONE): only the column weight is tested here. With both
// weights 0 each row's fused step is (q - p) * 0 + p, a zero plus p, which
// is p where p is not -0 (+0 + -0 being +0), and the row weight of 0 keeps
// the row above: the read is then its first texel, the other three not read.
// The texture is read as a read-only storage texture.
fn holoSampleAt(tex: texture_storage_2d<rgba16float, read>, xs: vec2i, ys: vec2i, w: vec2f, rowAlone: bool) -> vec4f {
  let first = textureLoad(tex, vec2i(xs.x, ys.x));
  if (w.x == 0.0 && rowAlone && all(bitcast<vec4u>(first) != vec4u(0x80000000u))) {
    return first;
  }
  return holoFilterSome(holoTapsFrom(first, tex, xs, ys, w), 0u, 4u);
}
