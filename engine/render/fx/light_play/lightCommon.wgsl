// What the light play's passes share: the rig record the kernels keep and
// the read's uniform block.

struct RigParams {
  grid: vec4f,    // width, height, unit, texel count
  step: vec4f,    // seconds since the last read, 1 on a first read, the most lights, 0
  whites: vec4f,  // white from, to; a light's place against its top from, to
  room: vec4f,    // reach factor, fall-off factor, 0, 0
}

struct Slot {
  pos: vec2f,
  level: f32,
  on: f32,
  size: f32,
  rank: f32,
  fresh: f32,
  top: f32,
  tint: vec4f,
  reach: f32,
  gain: f32,
  nearMax: f32,
  farMax: f32,
  raysMax: f32,
  air: f32,
  _b: f32,
  _c: f32,
}

struct Rig {
  white: f32,
  key: f32,
  share: f32,
  reset: f32,
  picks: f32,
  first: f32,
  done: f32,
  fieldMix: f32,
  gelA: vec4f,
  gelB: vec4f,
  peaks: array<vec4f, 6>,
  slots: array<Slot, 6>,
}

fn smooth01(a: f32, b: f32, v: f32) -> f32 {
  let t = clamp((v - a) / (b - a), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// How much of a light's own place a texel of white reading n at `at` is.
fn emitOf(s: Slot, n: f32, at: vec2f, whites: vec4f, unit: f32) -> f32 {
  if (s.level < 0.005) { return 0.0; }
  let d = at - s.pos;
  let r = 0.15 * unit;
  return smooth01(whites.z * s.top, whites.w * s.top, n) * exp(-dot(d, d) / (2.0 * r * r));
}

fn insideGrid(p: vec2f, grid: vec4f) -> bool {
  return p.x >= 0.0 && p.y >= 0.0 && p.x <= grid.x - 1.0 && p.y <= grid.y - 1.0;
}

fn loadClamped(t: texture_2d<f32>, p: vec2i) -> vec4f {
  let size = vec2i(textureDimensions(t, 0));
  return textureLoad(t, clamp(p, vec2i(0), size - vec2i(1)), 0);
}

// The reveal and fog maps at one texel: slots 0-3 in the A maps, 4-5 in B.
struct LightMaps {
  revealA: vec4f,
  revealB: vec4f,
  fogA: vec4f,
  fogB: vec4f,
}

fn lightMapsAt(revealA: texture_2d<f32>, revealB: texture_2d<f32>, fogA: texture_2d<f32>, fogB: texture_2d<f32>,
               texel: vec2i) -> LightMaps {
  return LightMaps(textureLoad(revealA, texel, 0), textureLoad(revealB, texel, 0), textureLoad(fogA, texel, 0),
                   textureLoad(fogB, texel, 0));
}

// Slot s's (reveal, thrown fog).
fn lightSlotMaps(maps: LightMaps, s: i32) -> vec2f {
  if (s < 4) {
    return vec2f(maps.revealA[s], maps.fogA[s]);
  }
  return vec2f(maps.revealB[s - 4], maps.fogB[s - 4]);
}

struct LightNow {
  look: vec4f,  // show, throw, rest, dark exponent
  air: vec4f,   // air on, keep, colours, own colours
  ownA: vec4f,
  ownB: vec4f,
}

// A lamp's gel: even ranks take the first colour, odd the second, mixed
// from white by the colours amount.
fn gelOf(rank: f32, now: LightNow, gelA: vec3f, gelB: vec3f) -> vec3f {
  let odd = (i32(rank) & 1) == 1;
  var picked = gelA;
  if (odd) { picked = gelB; }
  if (now.air.w > 0.5) {
    picked = now.ownA.rgb;
    if (odd) { picked = now.ownB.rgb; }
  }
  return mix(vec3f(1.0), picked, now.air.z);
}
