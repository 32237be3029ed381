// Sound moves on the GPU: each move picks an area of the picture (on its
// displayed tones) and answers a travelling field with a size factor (lift,
// swell, cut) or an offset (shift). n is always the normalised position,
// 0..1 across the output. The arithmetic that feeds the fields is pinned:
// fused steps through exact_fma, sine and exponential reproducible.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

const MOVES_LUMA = vec3f(0.2126, 0.7152, 0.0722);

fn movesDisplay(lin: vec3f) -> vec3f {
  let c = clamp(lin, vec3f(0.0), vec3f(1.0));
  return select(1.055 * pow(c, vec3f(1.0 / 2.4)) - 0.055, 12.92 * c, c <= vec3f(0.0031308));
}

// As movesDisplay, but light above white keeps its headroom.
fn movesShown(lin: vec3f) -> vec3f {
  let c = max(lin, vec3f(0.0));
  return select(1.055 * pow(c, vec3f(1.0 / 2.4)) - 0.055, 12.92 * c, c <= vec3f(0.0031308));
}

fn movesLinear(shown: vec3f) -> vec3f {
  let c = max(shown, vec3f(0.0));
  return select(pow((c + 0.055) / 1.055, vec3f(2.4)), c / 12.92, c <= vec3f(0.04045));
}

fn movesLuma(lin: vec3f) -> f32 {
  return dot(movesDisplay(lin), MOVES_LUMA);
}

// (lum, saturation, warmth, edge) of a cell, on displayed values.
fn movesFeatures(lin: vec3f, edge: f32) -> vec4f {
  let rgb = movesDisplay(lin);
  let hi = max(rgb.r, max(rgb.g, rgb.b));
  let lo = min(rgb.r, min(rgb.g, rgb.b));
  let saturation = select(0.0, (hi - lo) / hi, hi > 0.004);
  let lum = dot(rgb, MOVES_LUMA);
  let warmth = clamp(0.5 + (rgb.r - rgb.b) * 0.9, 0.0, 1.0);
  return vec4f(lum, saturation, warmth, clamp(edge, 0.0, 1.0));
}

fn movesActive(mp: MovesParams) -> bool {
  return mp.head.y > 0.001 && mp.head.x > 0.5;
}

fn movesAreaWeight(area: f32, features: vec4f) -> f32 {
  let h = 0.17;
  let lum = features.x;
  if (area > 6.5) { return 1.0; }
  if (area < 1.5) { return smoothstep(0.58 - h, 0.58 + h, lum); }
  if (area < 2.5) {
    let band = 0.24 + h;
    return smoothstep(0.5 - band - h, 0.5 - band + h, lum) * (1.0 - smoothstep(0.5 + band - h, 0.5 + band + h, lum));
  }
  if (area < 3.5) { return 1.0 - smoothstep(0.42 - h, 0.42 + h, lum); }
  if (area < 4.5) { return smoothstep(0.3 - h, 0.3 + h, features.y); }
  if (area < 5.5) { return smoothstep(0.52 - h, 0.52 + h, features.z); }
  return smoothstep(0.22 - h, 0.22 + h, features.w);
}

// The radius's fused steps, whose operands are nearly always moderate,
// through exact_fma_held; where any was not held, again through exact_fma
// at one site (the same bits).
fn movesRadius(p: vec2f) -> f32 {
  var held = true;
  let s = exact_fma_held(1.0, exact_fma_held(p.x, p.x, 0.0, &held), exact_fma_held(p.y, p.y, 0.0, &held), &held);
  let rho = sqrt(s);
  let r = 1.0 / rho;
  let half = exact_fma_held(0.5, r, 0.0, &held);
  let rem = exact_fma_held(-half, rho, 0.5, &held);
  let ch = exact_fma_held(rem, r, half, &held);
  let radius = exact_fma_held(exact_fma_held(-rho, rho, s, &held), ch, rho, &held);
  if (!held) { return movesRadiusLooped(p); }
  return select(radius, 0.0, rho == 0.0);
}

// movesRadius with its eight fused steps through one exact_fma site, in a
// loop the compiler cannot unroll.
fn movesRadiusLooped(p: vec2f) -> f32 {
  var xx: f32 = 0.0;
  var s: f32 = 0.0;
  var rho: f32 = 0.0;
  var r: f32 = 0.0;
  var half: f32 = 0.0;
  var rem: f32 = 0.0;
  var ch: f32 = 0.0;
  var v: f32 = 0.0;
  for (var k = 0u; k < opaque_count(8u); k = k + 1u) {
    var a = p.x;
    var b = p.x;
    var c: f32 = 0.0;
    switch (k) {
      case 0u: {}
      case 1u: { a = p.y; b = p.y; }
      case 2u: { a = 1.0; b = xx; c = v; }
      case 3u: { a = 0.5; b = r; }
      case 4u: { a = -half; b = rho; c = 0.5; }
      case 5u: { a = rem; b = r; c = half; }
      case 6u: { a = -rho; b = rho; c = s; }
      default: { a = v; b = ch; c = rho; }
    }
    v = exact_fma(a, b, c);
    switch (k) {
      case 0u: { xx = v; }
      case 2u: {
        s = v;
        rho = sqrt(s);
        r = 1.0 / rho;
      }
      case 3u: { half = v; }
      case 4u: { rem = v; }
      case 5u: { ch = v; }
      default: {}
    }
  }
  return select(v, 0.0, rho == 0.0);
}

// A random sample kept to 16 fraction bits, fixed before any later blend.
// movesHash, movesNoise and movesRings are the plain forms the tests check;
// the shaders take the ...Or forms.
fn movesHash(x: f32, y: f32) -> f32 {
  return movesHashOfSine(reproducibleSin(movesHashArgument(x, y)));
}

fn movesHashArgument(x: f32, y: f32) -> f32 {
  return exact_fma(y, 311.7, exact_fma(x, 127.1, 0.0));
}

fn movesHashOfSine(sine: f32) -> f32 {
  let product = exact_fma(sine, 43758.5453, 0.0);
  return f32(u32((product - floor(product)) * 65536.0)) * 0.0000152587890625;
}

fn movesNoise(x: f32, y: f32) -> f32 {
  return movesNoiseOr(x, y, false);
}

// movesNoise, or with `sine` the reproducible sine of x through the same
// site (sonar's).
fn movesNoiseOr(x: f32, y: f32, sine: bool) -> f32 {
  let ix = floor(x);
  let iy = floor(y);
  // The four corners through one hash in a loop: the compiler inlines
  // every call, and this is the largest code of the moves. `sine` is the
  // same for every point of a step: the noise's own steps are passed over
  // under it.
  var corner = vec4f(0.0);
  for (var k = 0u; k < select(4u, 1u, sine); k = k + 1u) {
    var at = x;
    if (!sine) {
      at = movesHashArgument(select(ix, ix + 1.0, (k & 1u) == 1u), select(iy, iy + 1.0, k >= 2u));
    }
    let s = repro_sin_held(at);
    if (sine) { return s; }
    corner = select(corner, vec4f(movesHashOfSine(s)), vec4u(k) == vec4u(0u, 1u, 2u, 3u));
  }
  let fx = x - ix;
  let fy = y - iy;
  let ux = exact_fma(exact_fma(fx, fx, 0.0), exact_fma(-2.0, fx, 3.0), 0.0);
  let uy = exact_fma(exact_fma(fy, fy, 0.0), exact_fma(-2.0, fy, 3.0), 0.0);
  let top = exact_fma(corner.y - corner.x, ux, corner.x);
  let bottom = exact_fma(corner.w - corner.z, ux, corner.z);
  return exact_fma(bottom - top, uy, top);
}

// A hit below 10000 is a plain age in seconds with gain 1; above, it packs
// 10000 + age in ms x 1024 + gain x 1023.
fn movesHitAge(v: f32) -> f32 {
  if (v < 10000.0) { return v; }
  return reciprocalDivide(floor((v - 10000.0) / 1024.0), 1000.0);
}

fn movesHitGain(v: f32) -> f32 {
  if (v < 10000.0) { return 1.0; }
  let code = v - 10000.0;
  return reciprocalDivide(code - floor(code / 1024.0) * 1024.0, 1023.0);
}

fn movesHitOf(driver: vec4f, h: u32) -> f32 {
  return select(select(driver.w, driver.z, h == 1u), driver.y, h == 0u);
}

// Rings of ripple, sweep and drops: a wave front per hit leaving each source.
fn movesRings(code: f32, n: vec2f, driver: vec4f) -> f32 {
  return movesRingsOr(code, n, driver, false);
}

// movesRings, or with `radiusOnly` the radius of n itself. For sonar (codes
// 1.5 to 2.5) it is the distance of the first source, with no hit: so the
// radius is compiled once for the rings, sonar and a shift's gradient.
fn movesRingsOr(code: f32, n: vec2f, driver: vec4f, radiusOnly: bool) -> f32 {
  let drops = !radiusOnly && code >= 4.5;
  let sweep = !radiusOnly && !drops && code >= 2.5;
  let sonar = radiusOnly || (code >= 1.5 && code < 2.5);
  let w = select(select(0.055, 0.09, sweep), 0.05, drops);
  let invW = select(select(18.18181800842285, 11.11111068725586, sweep), 20.0, drops);
  var ages = vec3f(0.0);
  var gains = vec3f(0.0);
  for (var h = 0u; h < opaque_count(select(3u, 0u, sonar)); h = h + 1u) {
    let v = movesHitOf(driver, h);
    ages[h] = movesHitAge(v);
    gains[h] = movesHitGain(v);
  }
  let steps = select(select(3u, 9u, drops), 1u, sonar);
  var total: f32 = 0.0;
  var wave: f32 = 0.0;
  var distance: f32 = 0.0;
  var speed: f32 = 0.85;
  for (var i = 0u; i < steps; i = i + 1u) {
    let h = i % 3u;
    if (h == 0u) {
      let s = f32(i / 3u);
      var centre = vec2f(0.5, 0.5);
      if (drops) {
        centre = select(select(vec2f(0.5, 0.82), vec2f(0.74, 0.36), s == 1.0), vec2f(0.28, 0.3), s == 0.0);
      }
      // sweep is the same for every point of a step: a branch, so that the
      // radius is not worked out for it, nor its line for the others.
      if (sweep) {
        distance = exact_fma(n.x, 0.78, exact_fma(n.y, 0.62, 0.0));
      } else {
        distance = movesRadius(select(vec2f(n.x - centre.x, (n.y - centre.y) * 0.62), n, radiusOnly));
      }
      speed = select(select(0.85, 1.15, sweep), exact_fma(s, 0.16, 0.7), drops);
      wave = 0.0;
    }
    let age = ages[h];
    if (!sonar && age < 2.6) {
      let radius = exact_fma(age, speed, 0.0);
      let gap = distance - radius;
      let q = exact_fma(gap, invW, 0.0);
      let delta = exact_fma(exact_fma(-q, w, gap), invW, q);
      // The decay and the shape through one exponential in a loop, so that
      // it is compiled once.
      let arguments = vec2f(exact_fma(-age, 1.5, 0.0), exact_fma(-delta, delta, 0.0));
      var decayShape = vec2f(0.0);
      for (var j = 0u; j < 2u; j = j + 1u) {
        decayShape = select(decayShape, vec2f(repro_exp_held(arguments[j])), vec2u(j) == vec2u(0u, 1u));
      }
      wave = wave + exact_fma(exact_fma(decayShape.y, decayShape.x, 0.0), gains[h], 0.0);
    }
    if (h == 2u) { total = total + wave; }
  }
  if (sonar) { return distance; }
  return select(exact_fma(total, 1.5, 0.0), total, drops);
}

// Flow (one noise) and marble (three sums of four octaves).
fn movesNoiseField(code: f32, n: vec2f, phase: f32) -> f32 {
  return movesNoiseFieldOr(code, n, phase, false, 0.0);
}

// movesNoiseField, or with `sine` the reproducible sine of `argument`
// through the noise's site.
fn movesNoiseFieldOr(code: f32, n: vec2f, phase: f32, sine: bool, argument: f32) -> f32 {
  let flow = sine || code < 6.5;
  let steps = select(12u, 1u, flow);
  // Flow's point, or marble's base point; neither under `sine`, which is
  // the same for every point of a step.
  var px: f32 = 0.0;
  var py: f32 = 0.0;
  var p = vec2f(0.0);
  if (!sine) {
    if (flow) {
      p = vec2f(exact_fma(n.x, 5.0, exact_fma(phase, 0.6, 0.0)), exact_fma(n.y, 5.0, -exact_fma(phase, 0.35, 0.0)));
    } else {
      px = exact_fma(n.x, 3.2, 0.0);
      py = exact_fma(n.y, 3.2, 0.0);
    }
  }
  var value: f32 = 0.0;
  var amount: f32 = 0.5;
  var qx: f32 = 0.0;
  var qy: f32 = 0.0;
  for (var i = 0u; i < steps; i = i + 1u) {
    if (!flow && i % 4u == 0u) {
      let group = i / 4u;
      if (group == 0u) {
        p = vec2f(exact_fma(phase, 0.15, px), py);
      } else if (group == 1u) {
        qx = value;
        p = vec2f(exact_fma(phase, 0.11, px + 5.2), py + 1.3);
      } else {
        qy = value;
        p = vec2f(exact_fma(4.0, qx, px), exact_fma(4.0, qy, py));
      }
      value = 0.0;
      amount = 0.5;
    }
    // One noise for both fields, so that it is compiled once.
    let noise = movesNoiseOr(select(p.x, argument, sine), p.y, sine);
    if (flow) {
      value = noise;
      continue;
    }
    value = exact_fma(noise, amount, value);
    p = vec2f(exact_fma(p.x, 2.02, 0.0), exact_fma(p.y, 2.02, 0.0));
    amount = amount * 0.5;
  }
  return value;
}

fn movesFieldAt(code: f32, n: vec2f, driver: vec4f, tone: f32) -> f32 {
  return movesFieldOr(code, n, driver, tone, false);
}

// movesFieldAt, or with `radiusOnly` the radius of n.
fn movesFieldOr(code: f32, n: vec2f, driver: vec4f, tone: f32, radiusOnly: bool) -> f32 {
  let phase = driver.x;
  let dx = n.x - 0.5;
  let dy = (n.y - 0.5) * 0.62;
  // Sonar: its distance from the rings and its sine from the noise.
  let sonar = !radiusOnly && code >= 1.5 && code < 2.5;
  var argument = 0.0;
  if (radiusOnly || code < 3.5 || (code >= 4.5 && code < 5.5)) {
    let rings = movesRingsOr(code, n, driver, radiusOnly);
    if (!sonar) { return rings; }
    argument = exact_fma(exact_fma(rings, 7.0, 0.0) - phase, 6.2831853, 0.0);
  }
  if (sonar || (code >= 5.5 && code < 7.5)) {
    let noise = movesNoiseFieldOr(code, n, phase, sonar, argument);
    if (!sonar) { return noise; }
    return exact_fma(exact_fma(1.0, noise, 1.0), 0.5, 0.0);
  }
  if (code < 4.5) {
    let at_centre = dx == 0.0 && dy == 0.0;
    let angle = select(atan2(dy, dx), 0.0, at_centre);
    let a = angle / 6.2831853 + 0.5;
    let wrapped = fract(a * 2.0 + length(vec2f(dx, dy)) * 3.0 - phase);
    let delta = (wrapped - 0.5) / 0.16;
    return exp(-delta * delta);
  }
  return fract(tone * 4.0 - phase);
}

fn movesSignal(config: vec4f, driver: vec4f, n: vec2f, features: vec4f) -> f32 {
  let area = movesAreaWeight(config.x, features);
  if (area <= 0.001) { return 0.0; }
  return movesFieldAt(config.y, n, driver, features.x) * config.w * area;
}

fn movesCount(mp: MovesParams) -> u32 {
  return min(u32(max(mp.head.x + 0.5, 0.0)), 8u);
}

// Row i of the block through constant indices only.
fn movesRow(mp: MovesParams, i: u32) -> vec4f {
  var r = mp.moves[0];
  r = select(r, mp.moves[1], i == 1u);
  r = select(r, mp.moves[2], i == 2u);
  r = select(r, mp.moves[3], i == 3u);
  r = select(r, mp.moves[4], i == 4u);
  r = select(r, mp.moves[5], i == 5u);
  r = select(r, mp.moves[6], i == 6u);
  r = select(r, mp.moves[7], i == 7u);
  r = select(r, mp.moves[8], i == 8u);
  r = select(r, mp.moves[9], i == 9u);
  r = select(r, mp.moves[10], i == 10u);
  r = select(r, mp.moves[11], i == 11u);
  r = select(r, mp.moves[12], i == 12u);
  r = select(r, mp.moves[13], i == 13u);
  r = select(r, mp.moves[14], i == 14u);
  r = select(r, mp.moves[15], i == 15u);
  return r;
}

// A value answering one move's signal: lift, swell or cut.
fn movesSizeApply(mark: f32, signal: f32, value: f32) -> f32 {
  if (signal <= 0.001) { return value; }
  if (mark < 1.5) { return clamp(value + signal * 0.85, 0.0, 1.0); }
  if (mark < 2.5) { return value * (1.0 + signal * 2.2); }
  return value * (1.0 - min(1.0, signal * 1.5));
}

// One move of the size walk.
fn movesSizeStep(config: vec4f, driver: vec4f, amount: f32, features: vec4f, value: f32, n: vec2f) -> f32 {
  let mark = config.z;
  if (mark > 2.5 && mark < 3.5) { return value; }
  return movesSizeApply(mark, movesSignal(config, driver, n, features) * amount, value);
}

fn movesSizeFactor(mp: MovesParams, features: vec4f, base: f32, n: vec2f) -> f32 {
  if (mp.head.y <= 0.001) { return base; }
  var value = base;
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    value = movesSizeStep(mp.moves[2u * i], mp.moves[2u * i + 1u], mp.head.y, features, value, n);
  }
  return max(value, 0.0);
}

fn movesSizeFactorUnrolled(mp: MovesParams, features: vec4f, base: f32, n: vec2f) -> f32 {
  if (mp.head.y <= 0.001) { return base; }
  var value = base;
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    value = movesSizeStep(movesRow(mp, 2u * i), movesRow(mp, 2u * i + 1u), mp.head.y, features, value, n);
  }
  return max(value, 0.0);
}

// Both bases at once, one signal per move.
fn movesSizeFactor2(mp: MovesParams, features: vec4f, base: vec2f, n: vec2f) -> vec2f {
  if (mp.head.y <= 0.001) { return base; }
  var value = base;
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    let config = mp.moves[2u * i];
    let mark = config.z;
    if (mark > 2.5 && mark < 3.5) { continue; }
    let signal = movesSignal(config, mp.moves[2u * i + 1u], n, features) * mp.head.y;
    value = vec2f(movesSizeApply(mark, signal, value.x), movesSizeApply(mark, signal, value.y));
  }
  return max(value, vec2f(0.0));
}

fn movesGrowth(mp: MovesParams, features: vec4f, n: vec2f) -> f32 {
  if (!movesActive(mp)) { return 1.0; }
  return clamp(movesSizeFactor(mp, features, 0.625, n) / 0.625, 1.0, 1.5);
}

fn movesShift(mp: MovesParams) -> bool {
  if (!movesActive(mp)) { return false; }
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    let mark = mp.moves[2u * i].z;
    if (mark > 2.5 && mark < 3.5) { return true; }
  }
  return false;
}

fn movesShiftPoint(n: vec2f, eps: vec2f, k: u32) -> vec2f {
  switch (k) {
    case 0u: { return n; }
    case 1u: { return n + vec2f(eps.x, 0.0); }
    case 2u: { return n - vec2f(eps.x, 0.0); }
    case 3u: { return n + vec2f(0.0, eps.y); }
    default: { return n - vec2f(0.0, eps.y); }
  }
}

// The offset along gradient g of radius len.
fn movesGradientOffset(g: vec2f, len: f32, centre: f32, base: f32, amount: f32) -> vec2f {
  if (len <= 0.0001) { return vec2f(0.0); }
  let gain = exact_fma(exact_fma(exact_fma(min(1.0, centre), base, 0.0), 1.1, 0.0), amount, 0.0);
  return vec2f(reciprocalDivide(g.x, len), reciprocalDivide(g.y, len)) * gain;
}

// Sample k of a shift at n: for k below 5 the field at movesShiftPoint, for
// k = 5 the radius of the gradient of samples 1 to 4, through the same site.
fn movesShiftSample(config: vec4f, driver: vec4f, tone: f32, n: vec2f, eps: vec2f, k: u32,
                    s: array<f32, 6>) -> f32 {
  let gradient = k == 5u;
  let at = select(movesShiftPoint(n, eps, k), vec2f(s[1] - s[2], s[3] - s[4]), gradient);
  return movesFieldOr(config.y, at, driver, tone, gradient);
}

// The shift of one move: five field samples and the gradient's radius,
// stopping when the centre is under the floor.
fn movesShiftOf(config: vec4f, driver: vec4f, features: vec4f, n: vec2f, eps: vec2f, base: f32, amount: f32) -> vec2f {
  let area = movesAreaWeight(config.x, features);
  if (area <= 0.001) { return vec2f(0.0); }
  var s = array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var centre: f32 = 0.0;
  let samples = 6u;
  for (var k = 0u; k < samples; k = k + 1u) {
    s[k] = movesShiftSample(config, driver, features.x, n, eps, k, s);
    if (k == 0u) {
      centre = exact_fma(exact_fma(s[0], config.w, 0.0), area, 0.0);
      if (centre <= 0.001) { return vec2f(0.0); }
    }
  }
  return movesGradientOffset(vec2f(s[1] - s[2], s[3] - s[4]), s[5], centre, base, amount);
}

fn movesOffset(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f) -> vec2f {
  if (mp.head.y <= 0.001) { return vec2f(0.0); }
  let eps = 1.0 / max(outSize, vec2f(1.0));
  let base = max(cellHeight, 4.0);
  var offset = vec2f(0.0);
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    let config = mp.moves[2u * i];
    if (config.z < 2.5 || config.z > 3.5) { continue; }
    offset = offset + movesShiftOf(config, mp.moves[2u * i + 1u], features, n, eps, base, mp.head.y);
  }
  return clamp(offset, vec2f(-7.0 * base), vec2f(7.0 * base));
}

fn movesOffsetUnrolled(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f) -> vec2f {
  if (mp.head.y <= 0.001) { return vec2f(0.0); }
  let eps = 1.0 / max(outSize, vec2f(1.0));
  let base = max(cellHeight, 4.0);
  var offset = vec2f(0.0);
  let count = movesCount(mp);
  for (var i = 0u; i < count; i = i + 1u) {
    let config = movesRow(mp, 2u * i);
    if (config.z < 2.5 || config.z > 3.5) { continue; }
    offset = offset + movesShiftOf(config, movesRow(mp, 2u * i + 1u), features, n, eps, base, mp.head.y);
  }
  return clamp(offset, vec2f(-7.0 * base), vec2f(7.0 * base));
}

// (multiplier, added light) of a whole picture answering the moves: at rest
// exactly (1, 0). The unrolled walks from bases 0.625 and 0 taken together:
// a move's signal does not depend on the value walked, so each walk gets
// the bits it would get alone, for half the field evaluations.
fn movesToneFactors(mp: MovesParams, features: vec4f, n: vec2f) -> vec2f {
  var value = vec2f(0.625, 0.0);
  if (mp.head.y > 0.001) {
    let count = movesCount(mp);
    for (var i = 0u; i < count; i = i + 1u) {
      let config = movesRow(mp, 2u * i);
      let driver = movesRow(mp, 2u * i + 1u);
      let mark = config.z;
      if (mark > 2.5 && mark < 3.5) { continue; }
      let signal = movesSignal(config, driver, n, features) * mp.head.y;
      value = vec2f(movesSizeApply(mark, signal, value.x), movesSizeApply(mark, signal, value.y));
    }
    value = max(value, vec2f(0.0));
  }
  return vec2f(value.x * 1.6, value.y * 0.18);
}

fn movesTone(mp: MovesParams, features: vec4f, n: vec2f, shown: vec3f) -> vec3f {
  let t = movesToneFactors(mp, features, n);
  return shown * t.x + t.y;
}

// The shift of movesOffsetUnrolled and the factors of movesToneFactors at
// one point, in one walk with one field evaluation site (the compiler
// inlines every call, and the field is the largest code of the moves): the
// bits of each, for about half the code.
struct MovesWalk {
  offset: vec2f,
  tone: vec2f,
}

// The same walk with the two size walks starting from `start`: `tone` holds
// movesSizeFactorUnrolled of each start.
fn movesOffsetAndSizes(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f,
                       start: vec2f) -> MovesWalk {
  return movesWalkOf(mp, features, n, cellHeight, outSize, start, true, true);
}

// The stages of a shift walk and then a size walk in one loop, from x up to
// y: 0 the shift, 1 the sizes; none at rest, the sizes alone when no move
// shifts.
fn movesStages(mp: MovesParams) -> vec2u {
  return vec2u(select(1u, 0u, movesShift(mp)), select(0u, 2u, movesActive(mp)));
}

// The walk over the shift moves only (`wantShifts`), the size moves only
// (`wantSizes`) or both: a shader that needs the shift at one point and the
// sizes at another calls it once in a loop, so that the field is compiled
// once. The shift alone is the bits of movesOffset, the sizes alone those
// of movesSizeFactor from each start, for live moves (callers test
// movesActive, movesShift or movesStages first; a NaN amount walks nothing
// here).
fn movesWalkOf(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f, start: vec2f,
               wantShifts: bool, wantSizes: bool) -> MovesWalk {
  var walk = MovesWalk(vec2f(0.0), start);
  if (mp.head.y > 0.001) {
    let eps = 1.0 / max(outSize, vec2f(1.0));
    let base = max(cellHeight, 4.0);
    let count = movesCount(mp);
    for (var i = 0u; i < count; i = i + 1u) {
      let config = movesRow(mp, 2u * i);
      let driver = movesRow(mp, 2u * i + 1u);
      let shifts = wantShifts && !(config.z < 2.5 || config.z > 3.5);
      let sizes = wantSizes && !(config.z > 2.5 && config.z < 3.5);
      if (!shifts && !sizes) { continue; }
      let area = movesAreaWeight(config.x, features);
      var signal: f32 = 0.0;
      var s = array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
      var centre: f32 = 0.0;
      // As the walks test it: a NaN area or centre goes on.
      var moved = !(area <= 0.001);
      if (moved) {
        let samples = select(1u, 6u, shifts);
        for (var k = 0u; k < samples; k = k + 1u) {
          s[k] = movesShiftSample(config, driver, features.x, n, eps, k, s);
          if (k == 0u) {
            signal = s[0] * config.w * area;
            if (!shifts) { break; }
            centre = exact_fma(exact_fma(s[0], config.w, 0.0), area, 0.0);
            if (centre <= 0.001) {
              moved = false;
              break;
            }
          }
        }
      }
      if (sizes) {
        let scaled = signal * mp.head.y;
        walk.tone = vec2f(movesSizeApply(config.z, scaled, walk.tone.x), movesSizeApply(config.z, scaled, walk.tone.y));
      }
      if (shifts && moved) {
        walk.offset = walk.offset + movesGradientOffset(vec2f(s[1] - s[2], s[3] - s[4]), s[5], centre, base, mp.head.y);
      }
    }
    walk.tone = max(walk.tone, vec2f(0.0));
    walk.offset = clamp(walk.offset, vec2f(-7.0 * base), vec2f(7.0 * base));
  }
  return walk;
}

fn movesOffsetAndTone(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f) -> MovesWalk {
  var walk = movesOffsetAndSizes(mp, features, n, cellHeight, outSize, vec2f(0.625, 0.0));
  walk.tone = vec2f(walk.tone.x * 1.6, walk.tone.y * 0.18);
  return walk;
}
