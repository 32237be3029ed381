// Texture reads with the same bits on every GPU: a four-tap linear filter
// whose weights are rounded to eight fractional bits, as a hardware linear
// sampler rounds them, and a quotient corrected by one fused residual step.
//! import "shared/wgsl/exactFma.wgsl"

fn holoDivide(v: f32, d: f32) -> f32 {
  let q = v / d;
  return exact_fma(exact_fma(-q, d, v), 1.0 / d, q);
}

// Both lanes through one holoDivide, compiled once.
fn holoDivide2(v: vec2f, d: vec2f) -> vec2f {
  var out = vec2f(0.0);
  for (var i = 0u; i < opaque_count(2u); i = i + 1u) {
    out[i] = holoDivide(v[i], d[i]);
  }
  return out;
}

// Round half to even.
fn filterRound(v: f32) -> f32 {
  let f = floor(v);
  let r = v - f;
  let odd = (i32(f) & 1) == 1;
  return select(f, f + 1.0, r > 0.5 || (r == 0.5 && odd));
}

// The four texels around uv (clamped to the edge) and the rounded weights.
struct HoloTaps {
  a: vec4f,
  b: vec4f,
  c: vec4f,
  d: vec4f,
  w: vec2f,
}

fn holoTaps(tex: texture_2d<f32>, uv: vec2f) -> HoloTaps {
  let dims = vec2i(textureDimensions(tex));
  let size = vec2f(dims);
  let position = uv * size - 0.5;
  let base = floor(position);
  let fraction = position - base;
  var t: HoloTaps;
  t.w = vec2f(filterRound(fraction.x * 256.0), filterRound(fraction.y * 256.0)) / 256.0;
  let b = vec2i(base);
  let hi = dims - 1;
  t.a = textureLoad(tex, clamp(b, vec2i(0), hi), 0);
  t.b = textureLoad(tex, clamp(b + vec2i(1, 0), vec2i(0), hi), 0);
  t.c = textureLoad(tex, clamp(b + vec2i(0, 1), vec2i(0), hi), 0);
  t.d = textureLoad(tex, clamp(b + vec2i(1, 1), vec2i(0), hi), 0);
  return t;
}

// The filtered channels first .. first + n - 1 (the others 0), with a weight
// of 0 or 1 (a target read at its own pixel centres) taken without fusing.
fn holoSampleSome(tex: texture_2d<f32>, uv: vec2f, first: u32, n: u32) -> vec4f {
  let t = holoTaps(tex, uv);
  var out = vec4f(0.0);
  for (var k = 0u; k < opaque_count(n); k = k + 1u) {
    let i = first + k;
    let top = exact_fma_short(t.b[i] - t.a[i], t.w.x, t.a[i]);
    // With a row weight of 0, (bottom - top) * 0 + top is top itself when
    // bottom - top is finite (every texel below 2^126) and top is not -0:
    // the bottom row is then not needed.
    if (t.w.y == 0.0) {
      let small = ((bitcast<u32>(t.a[i]) & 0x7fffffffu) < 0x7e800000u) &
                  ((bitcast<u32>(t.b[i]) & 0x7fffffffu) < 0x7e800000u) &
                  ((bitcast<u32>(t.c[i]) & 0x7fffffffu) < 0x7e800000u) &
                  ((bitcast<u32>(t.d[i]) & 0x7fffffffu) < 0x7e800000u);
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

// holoSampleSome of channels 0 .. 2 of a target whose rows are flagged in
// `rows` (1 x its height; 0 where every colour of the row is below 2^126): a
// row weight of 0 over a flagged row takes the row above alone, without
// reading the row below.
fn holoSampleRgb(tex: texture_2d<f32>, rows: texture_2d<f32>, uv: vec2f) -> vec3f {
  let dims = vec2i(textureDimensions(tex));
  let size = vec2f(dims);
  let position = uv * size - 0.5;
  let base = floor(position);
  let fraction = position - base;
  let w = vec2f(filterRound(fraction.x * 256.0), filterRound(fraction.y * 256.0)) / 256.0;
  let b = vec2i(base);
  let hi = dims - 1;
  let ta = textureLoad(tex, clamp(b, vec2i(0), hi), 0);
  let tb = textureLoad(tex, clamp(b + vec2i(1, 0), vec2i(0), hi), 0);
  let below = clamp(b + vec2i(0, 1), vec2i(0), hi);
  let flagged = w.y == 0.0 && textureLoad(rows, vec2i(0, below.y), 0).x == 0.0;
  var top = vec3f(0.0);
  var out = vec3f(0.0);
  var done = vec3<bool>(false);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    top[i] = exact_fma_short(tb[i] - ta[i], w.x, ta[i]);
    let small = ((bitcast<u32>(ta[i]) & 0x7fffffffu) < 0x7e800000u) &
                ((bitcast<u32>(tb[i]) & 0x7fffffffu) < 0x7e800000u);
    done[i] = flagged && small && bitcast<u32>(top[i]) != 0x80000000u;
    out[i] = top[i];
  }
  if (!all(done)) {
    // As holoSampleSome, on the row below too.
    let tc = textureLoad(tex, below, 0);
    let td = textureLoad(tex, clamp(b + vec2i(1, 1), vec2i(0), hi), 0);
    for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
      if (done[i]) { continue; }
      if (w.y == 0.0) {
        let small = ((bitcast<u32>(ta[i]) & 0x7fffffffu) < 0x7e800000u) &
                    ((bitcast<u32>(tb[i]) & 0x7fffffffu) < 0x7e800000u) &
                    ((bitcast<u32>(tc[i]) & 0x7fffffffu) < 0x7e800000u) &
                    ((bitcast<u32>(td[i]) & 0x7fffffffu) < 0x7e800000u);
        if (small && bitcast<u32>(top[i]) != 0x80000000u) { continue; }
      }
      let bottom = exact_fma_short(td[i] - tc[i], w.x, tc[i]);
      out[i] = exact_fma_short(bottom - top[i], w.y, top[i]);
    }
  }
  return out;
}

fn holoSample(tex: texture_2d<f32>, uv: vec2f) -> vec4f {
  return holoSampleSome(tex, uv, 0u, 4u);
}
