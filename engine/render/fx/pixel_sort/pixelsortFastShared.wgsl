// Pixel sort line-work helpers: the FastParams block, noise hashes, the
// streak reach and the line coordinates. Every value that decides a pixel is
// rounded where it stands: pin() passes it through an XOR with a zero word
// from the uniform block, which no compiler sees through.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"

struct FastParams {
  tag: u32,
  zero: u32,
  lineStart: u32,
  lineEnd: u32,
  segmentBase: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
}

fn pin(v: f32) -> f32 {
  return bitcast<f32>(bitcast<u32>(v) ^ fast.zero);
}

fn fastHash(v: f32) -> f32 {
  return fract(exact_fma(reproducibleSin(v), 43758.5453, 0.0));
}

fn fastNoiseA(x: f32, y: f32, seed: f32) -> f32 {
  return fastHash(pin(exact_fma(y, 78.233, pin(x * 12.9898))) + pin(seed * 37.719));
}

fn fastNoiseB(x: f32, y: f32, seed: f32) -> f32 {
  return fastHash(exact_fma(x, 12.9898, exact_fma(y, 78.233, pin(seed * 37.719))));
}

fn fastNoiseFlicker(phase: f32, tick: f32) -> f32 {
  return fastHash(exact_fma(phase, 2481.052001953125, exact_fma(tick, 78.233, 188.59500122070313)));
}

// streak x intensity x (noise + 0.4), each step rounded once.
fn fastLengthOf(n: f32) -> f32 {
  let strength = exact_fma(params.streak, params.intensity, 0.0);
  let factor = n + 0.4;
  return exact_fma(strength, factor, 0.0);
}

fn fastLength(fx: f32, fy: f32) -> f32 {
  return fastLengthOf(fastNoiseA(fx, fy, 6.0 + params.seedOffset));
}

fn fastReach(len: f32) -> u32 {
  return u32(clamp(i32(floor(len)) + 1, 1, i32(params.pageSpan)));
}

fn fastMode() -> u32 {
  return u32(round(params.mode));
}

// The pixel at `step` along `line`.
fn fastLineCoord(line: u32, step: u32) -> vec2i {
  let w = i32(params.resolution.x);
  let h = i32(params.resolution.y);
  let l = i32(line);
  let s = i32(step);
  switch (fastMode()) {
    case 0u: { return vec2i(s, l); }
    case 1u: { return vec2i(w - 1 - l, s); }
    case 2u: { return vec2i(w - 1 - s, l); }
    case 3u: { return vec2i(l, h - 1 - s); }
    default: {
      let a = pin(params.lineOrigin.y + f32(step));
      let across = pin(params.lineOrigin.x + f32(line));
      let x = exact_fma(a, params.direction.x, pin(across * params.perpendicular.x));
      let y = exact_fma(a, params.direction.y, pin(across * params.perpendicular.y));
      return vec2i(round(vec2f(x, y)));
    }
  }
}

fn fastIndex(p: vec2i) -> u32 {
  return u32(p.y) * u32(params.resolution.x) + u32(p.x);
}
