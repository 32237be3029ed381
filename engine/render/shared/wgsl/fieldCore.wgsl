// Field motion: one moving pattern (rings, sweep, spiral, flow, contours,
// warp, resonance, moire, interference) that drives every cell, and what a
// cell asks of it (ramp index, gap, flip, reveal, scatter, rotation,
// palette). The functions that hash take `stable` to pick the hash twin;
// field.wgsl and fieldStable.wgsl name them without it. t is the field
// phase f1.x; cx, cy the cell index; nx, ny the normalised position; the
// time arguments are accepted and not read. Glyph effects pass v = 1 - tone.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

// Switched to false by the plain program variant when the field is idle.
const FIELD_ON: bool = true;
const FIELD_TAU: f32 = 6.28318530718;

struct FieldCell {
  glyphIndex: i32,
  alpha: f32,
  gapScale: f32,
  rot: f32,
  drop: f32,
  flip: f32,
  back: f32,
  shade: f32,
  f: f32,
  toneV: f32,
}

fn fieldHash2Of(x: f32, y: f32, stable: bool) -> f32 {
  var a: f32;
  if (stable) {
    a = exact_fma(x, 127.1, exact_fma(y, 311.7, 0.0));
  } else {
    a = exact_fma(y, 311.7, exact_fma(x, 127.1, 0.0));
  }
  return fract(sin(a) * 43758.5453);
}

fn fieldNoiseCorners(xf: f32, yf: f32, a: f32, b: f32, c: f32, d: f32) -> f32 {
  let u = xf * xf * (3.0 - 2.0 * xf);
  let v = yf * yf * (3.0 - 2.0 * yf);
  return (a * (1.0 - u) + b * u) * (1.0 - v) + (c * (1.0 - u) + d * u) * v;
}

// Value noise from the hashes of the lattice corners (x0, yi), (x1, yi),
// (x0, yi + 1) and (x1, yi + 1), taken in one loop so that the program holds
// one copy of the hash.
fn fieldNoiseLattice(xf: f32, yf: f32, x0: f32, x1: f32, yi: f32, stable: bool) -> f32 {
  var h = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    h[k] = fieldHash2Of(select(x0, x1, (k & 1u) == 1u), select(yi, yi + 1.0, k >= 2u), stable);
  }
  return fieldNoiseCorners(xf, yf, h.x, h.y, h.z, h.w);
}

fn fieldNoise2Of(x: f32, y: f32, stable: bool) -> f32 {
  let xi = floor(x);
  let yi = floor(y);
  return fieldNoiseLattice(x - xi, y - yi, xi, xi + 1.0, yi, stable);
}

// Value noise whose x lattice repeats every `period` cells.
fn fieldNoiseWrapXOf(x: f32, y: f32, period: f32, stable: bool) -> f32 {
  let xi = floor(x);
  let yi = floor(y);
  let x0 = xi - floor(xi / period) * period;
  let x1 = (xi + 1.0) - floor((xi + 1.0) / period) * period;
  return fieldNoiseLattice(x - xi, y - yi, x0, x1, yi, stable);
}

fn fieldFbmOf(x: f32, y: f32, stable: bool) -> f32 {
  var value: f32 = 0.0;
  var amplitude: f32 = 0.5;
  var frequency: f32 = 1.0;
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    value = value + amplitude * fieldNoise2Of(x * frequency, y * frequency, stable);
    amplitude = amplitude * 0.5;
    frequency = frequency * 2.0;
  }
  return value;
}

fn fieldLoopPhase(fp: FieldParams) -> f32 {
  return fp.f4.z;
}

fn fieldLoopLen(fp: FieldParams) -> f32 {
  return select(5.0, fp.f4.w, fp.f4.w > 0.0);
}

// Whole cycles per loop of a rate, so the motion closes at the seam.
fn fieldCycles(fp: FieldParams, rate: f32) -> f32 {
  return max(1.0, round(rate * fieldLoopLen(fp)));
}

fn fieldActive(fp: FieldParams) -> bool {
  if (!FIELD_ON) { return false; }
  return fp.f0.x > 0.5 || fp.f1.y > 0.001 || fp.f2.y > 0.001 || fp.f2.z > 0.001 || fp.f2.w > 0.001 ||
    fp.f3.x > 0.001 || fp.f3.z > 0.001 || fp.f3.w > 0.5 || fp.f1.w > 0.001 || fp.f2.x > 0.001 || fp.f4.x > 0.001;
}

fn fieldAtOf(fp: FieldParams, nx: f32, ny: f32, t: f32, tone: f32, stable: bool) -> f32 {
  let mode = fp.f0.x;
  let scale = fp.f0.w;
  if (mode > 8.5) {
    var s: f32 = 0.0;
    let sources = array<vec2f, 3>(vec2f(0.28, 0.3), vec2f(0.74, 0.36), vec2f(0.5, 0.82));
    for (var i = 0; i < 3; i = i + 1) {
      let d = length(vec2f(nx, ny) - sources[i]);
      s = s + sin((d * scale - t) * 6.2831853);
    }
    return (s / 3.0 + 1.0) * 0.5;
  }
  if (mode > 7.5) {
    let a2 = 0.04 + sin(FIELD_TAU * fieldLoopPhase(fp)) * 0.05;
    return (sin(nx * scale * 12.0) * sin((nx * cos(a2) + ny * sin(a2)) * scale * 12.0) + 1.0) * 0.5;
  }
  if (mode > 6.5) {
    let pi = 3.1415926;
    let n = 2.0 + scale * 0.35 + sin(FIELD_TAU * fieldLoopPhase(fp)) * 1.6;
    let m = 3.0 + scale * 0.28 + cos(FIELD_TAU * fieldLoopPhase(fp)) * 1.6;
    return min(1.0, abs(cos(n * pi * nx) * cos(m * pi * ny) - cos(m * pi * nx) * cos(n * pi * ny)));
  }
  if (mode > 5.5) {
    let px = nx * scale;
    let py = ny * scale;
    let ang = 6.2831853 * t;
    let wx = cos(ang) * 0.55;
    let wy = sin(ang) * 0.55;
    // q.x, q.y, then w from q, through one loop: one copy of the noise sum.
    var q = vec3f(0.0);
    for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
      var at = vec2f(px + wx, py + wy);
      if (i == 1u) { at = vec2f(px + 5.2 - wy, py + 1.3 + wx); }
      if (i == 2u) { at = vec2f(px + 4.0 * q.x, py + 4.0 * q.y); }
      q[i] = fieldFbmOf(at.x, at.y, stable);
    }
    return (sin((6.0 * q.z - 1.7 * tone) * 6.2831853) + 1.0) * 0.5;
  }
  if (mode > 4.5) { return fract(tone * scale - t); }
  if (mode > 3.5) {
    let span = 3.0 * scale;
    let pa = max(2.0, floor(span + 0.5));
    let pb = pa + 3.0;
    let px = nx * span;
    let py = ny * span;
    let lead = tone * pa * 0.45;
    var ab = vec2f(0.0);
    for (var i = 0u; i < opaque_count(2u); i = i + 1u) {
      var at = vec3f(px + t * pa + lead, py, pa);
      if (i == 1u) { at = vec3f(px + t * pb + lead + 19.0, py + 8.5, pb); }
      ab[i] = fieldNoiseWrapXOf(at.x, at.y, at.z, stable);
    }
    return clamp((0.55 * ab.x + 0.45 * ab.y - 0.5) * 1.6 + 0.5, 0.0, 1.0);
  }
  if (mode > 2.5) {
    let dx = nx - 0.5;
    let dy = ny - 0.5;
    let angle = select(atan2(dy, dx), 0.0, dx == 0.0 && dy == 0.0);
    return fract((angle / 6.2831853 + 0.5) * 3.0 + length(vec2f(dx, dy)) * scale - t);
  }
  if (mode > 1.5) { return fract((nx * cos(0.7853981) + ny * sin(0.7853981)) * scale - t); }
  if (mode > 0.5) {
    let d = length(vec2f(nx, ny) - vec2f(0.5, 0.5));
    return (sin((d * scale - t) * 6.2831853) + 1.0) * 0.5;
  }
  return 0.0;
}

fn fieldRampIndex(fp: FieldParams, toneV: f32, f: f32, rampLen: f32) -> f32 {
  let mode = fp.f0.x;
  let blend = fp.f0.y;
  let drive = fp.f0.z;
  if (mode < 0.5) { return toneV * (rampLen - 1.0); }
  if (blend > 1.5) { return toneV * (rampLen - 1.0) * (1.0 - drive + 2.0 * f * drive); }
  if (blend > 0.5) { return f * (rampLen - 1.0); }
  return toneV * (rampLen - 1.0) + f * drive * rampLen;
}

fn fieldBlendUnit(fp: FieldParams, base: f32, f: f32) -> f32 {
  let mode = fp.f0.x;
  let blend = fp.f0.y;
  let drive = fp.f0.z;
  if (mode < 0.5) { return base; }
  if (blend > 1.5) { return clamp(base * (1.0 - drive + 2.0 * f * drive), 0.0, 1.0); }
  if (blend > 0.5) { return f; }
  return clamp(base + f * drive, 0.0, 1.0);
}

// (alpha, scale) of a mark in the wave gap.
fn fieldGapFactors(fp: FieldParams, f: f32) -> vec2f {
  let gap = fp.f1.y;
  if (gap <= 0.001 || fp.f0.x < 0.5) { return vec2f(1.0, 1.0); }
  let s = clamp((f - gap) / max(0.001, 1.0 - gap), 0.0, 1.0);
  let style = fp.f1.z;
  if (style > 2.5) { return vec2f(0.3 + 0.7 * s, 0.4 + 0.6 * s); }
  if (style > 1.5) { return vec2f(1.0, 0.4 + 0.6 * s); }
  if (style > 0.5) { return vec2f(0.3 + 0.7 * s, 1.0); }
  return vec2f(select(0.0, 1.0, s > 0.0), 1.0);
}

// (y squash, back face shown) of the card flip.
fn fieldFlipFactors(fp: FieldParams, f: f32, t: f32) -> vec2f {
  let flip = fp.f4.x;
  if (flip <= 0.001) { return vec2f(1.0, 0.0); }
  let w = 0.5 * flip;
  let p = fract(f - t);
  if (p >= w) { return vec2f(1.0, 0.0); }
  let a = p / w * 3.1415926;
  return vec2f(abs(cos(a)), select(0.0, 1.0, a >= 1.5707963));
}

fn fieldQuantiseOf(fp: FieldParams, idx: f32, cx: f32, cy: f32, time: f32, stable: bool) -> f32 {
  let amount = fp.f2.w;
  if (amount <= 0.001) { return round(idx); }
  let frames = max(1.0, round(60.0 * fieldLoopLen(fp)));
  let frame = floor(fieldLoopPhase(fp) * frames);
  let bn = fract(fieldHash2Of(cx * 1.7, cy * 2.3, stable) + frame * 0.61803398875);
  return floor(idx + (bn - 0.5) * amount * 1.6 + 0.5);
}

fn fieldPump(fp: FieldParams, toneV: f32, time: f32) -> f32 {
  let pump = fp.f3.x;
  if (pump <= 0.001) { return toneV; }
  let k = fieldCycles(fp, 2.0 / FIELD_TAU);
  let e = 1.0 + sin(FIELD_TAU * k * fieldLoopPhase(fp)) * 0.55 * pump;
  return pow(clamp(toneV, 0.0, 1.0), e);
}

// (alpha, drop in cell heights) of the cascade and the settle.
fn fieldRevealFactors(fp: FieldParams, nx: f32, ny: f32, toneV: f32, time: f32) -> vec2f {
  if (fp.f3.z > 0.001) {
    let order = 0.75 * ny + 0.25 * nx;
    let kc = fieldCycles(fp, 0.35 / 1.35);
    let front = fract(fieldLoopPhase(fp) * kc) * 1.35 - 0.2;
    if (order > front) { return vec2f(0.0, 0.0); }
  }
  let settle = fp.f2.z;
  if (settle > 0.001) {
    let ks = fieldCycles(fp, 0.2);
    let phase = fract(fieldLoopPhase(fp) * ks);
    let delay = ((1.0 - toneV) * 0.45 + ny * 0.35) * 0.75;
    let k = clamp((phase - delay) / 0.3, 0.0, 1.0);
    if (k <= 0.0) { return vec2f(0.0, 0.0); }
    let ease = 1.0 - (1.0 - k) * (1.0 - k) * (1.0 - k);
    return vec2f(ease, (1.0 - ease) * 7.0 * settle);
  }
  return vec2f(1.0, 0.0);
}

fn fieldScatterOffsetOf(fp: FieldParams, nx: f32, ny: f32, t: f32, cell: vec2f, stable: bool) -> vec2f {
  let scatter = fp.f2.y;
  if (scatter <= 0.001) { return vec2f(0.0); }
  let ang = FIELD_TAU * fieldLoopPhase(fp);
  let cx = cos(ang) * 0.5;
  let cy = sin(ang) * 0.5;
  let x = (fieldNoise2Of(2.5 * nx + cx, 2.5 * ny + cy, stable) - 0.5) * scatter * cell.x * 4.0;
  let y = (fieldNoise2Of(2.5 * nx + 31.7 + cy, 2.5 * ny - cx, stable) - 0.5) * scatter * cell.y * 3.0;
  return vec2f(x, y);
}

fn fieldRotationOf(fp: FieldParams, f: f32, cx: f32, cy: f32, t: f32, stable: bool) -> f32 {
  let rotate = fp.f1.w;
  let truchet = fp.f2.x;
  var rot = select(0.0, (f - 0.5) * rotate * 3.1415926, rotate > 0.001);
  if (truchet > 0.001) {
    let ps = select(1.0, fp.f4.y, fp.f4.y > 0.0);
    let q = floor(4.0 * f + 4.0 * t + fieldHash2Of(cx / ps, cy / ps, stable) * truchet * 4.0);
    rot = rot + (q - floor(q / 4.0) * 4.0) * 1.5707963;
  }
  return rot;
}

fn fieldPaletteColor(fp: FieldParams, shade: f32, time: f32) -> vec3f {
  var k = clamp(shade, 0.0, 1.0);
  var segments: f32 = 4.0;
  let march = fp.f3.y;
  if (march > 0.001) {
    let km = fieldCycles(fp, 0.25 * march);
    k = fract(k + fieldLoopPhase(fp) * km);
    segments = 5.0;
  }
  let stops = array<vec3f, 6>(fp.pal0.rgb, fp.pal1.rgb, fp.pal2.rgb, fp.pal3.rgb, fp.pal4.rgb, fp.pal0.rgb);
  let i = i32(clamp(floor(k * segments), 0.0, segments - 1.0));
  return mix(stops[i], stops[i + 1], fract(k * segments));
}

fn fieldCellOf(fp: FieldParams, nx: f32, ny: f32, cx: f32, cy: f32, toneIn: f32, rampLen: f32, time: f32,
               stable: bool) -> FieldCell {
  var c = FieldCell(-1, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0, toneIn);
  if (!fieldActive(fp)) { return c; }
  let t = fp.f1.x;
  c.toneV = fieldPump(fp, toneIn, time);
  c.f = fieldAtOf(fp, nx, ny, t, c.toneV, stable);
  let idx = fieldQuantiseOf(fp, fieldRampIndex(fp, c.toneV, c.f, rampLen), cx, cy, time, stable);
  c.glyphIndex = i32(clamp(idx, 0.0, rampLen - 1.0));
  let gap = fieldGapFactors(fp, c.f);
  let reveal = fieldRevealFactors(fp, nx, ny, c.toneV, time);
  c.alpha = gap.x * reveal.x;
  c.gapScale = gap.y;
  c.drop = reveal.y;
  c.rot = fieldRotationOf(fp, c.f, cx, cy, t, stable);
  let flip = fieldFlipFactors(fp, c.f, t);
  c.flip = flip.x;
  c.back = flip.y;
  if (fp.f3.w > 0.5) {
    let replace = fp.f0.y > 0.5 && fp.f0.y < 1.5;
    c.shade = select(c.toneV, c.f, replace);
  }
  return c;
}
