// Riso sound moves: the "shift" offset with every step spelled out (fused
// steps, corrected quotients, its own exponential and arctangent, a table
// for the display transfer), so that every GPU pushes a dot or a stipple
// point by the same bits. Reads the entry shader's "risoDisplayTable".
//! import "fx/riso/risoInk.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/moves.wgsl"

// The hits of a driver and the sources of the drops field; set by
// risoMoveOffset from the block so that no loop has a literal bound.
var<private> risoThree: u32 = 3u;

fn risoMoveDisplay(v: f32) -> f32 {
  let x = exact_fma(clamp(v, 0.0, 1.0), 4096.0, 0.0);
  let i = min(4095u, u32(floor(x)));
  let lo = risoDisplayTable[i];
  return exact_fma(risoDisplayTable[i + 1u] - lo, x - f32(i), lo);
}

// The three channels through one call site, compiled once.
fn displayRgb(rgb: vec3f) -> vec3f {
  var out = vec3f(0.0);
  for (var k = 0u; k < opaque_count(3u); k = k + 1u) {
    out[k] = risoMoveDisplay(rgb[k]);
  }
  return out;
}

fn displayLuma(rgb: vec3f) -> f32 {
  return exact_fma(1.0, exact_fma(rgb.b, 0.0722, 0.0),
                   exact_fma(1.0, exact_fma(rgb.g, 0.7152, 0.0), exact_fma(rgb.r, 0.2126, 0.0)));
}

// The features of the toned picture `tex` at p: its centre and, with
// `edges`, the `four` taps of its edge through one read, transfer and luma,
// so that each is compiled once.
fn risoMovePictureFeatures(tex: texture_2d<f32>, p: vec2f, tone: vec4f, edges: bool, four: u32) -> vec4f {
  var shown = vec3f(0.0);
  var lum = 0.0;
  var taps = vec4f(0.0);
  let count = select(0u, four, edges) + 1u;
  for (var k = 0u; k < count; k = k + 1u) {
    let o = select(select(select(vec2f(0.0, 1.0), vec2f(0.0, -1.0), k == 3u), vec2f(1.0, 0.0), k == 2u),
                   vec2f(-1.0, 0.0), k == 1u);
    let rgb = displayRgb(risoSourceAt(tex, select(p + o, p, k == 0u), tone).rgb);
    let l = displayLuma(rgb);
    if (k == 0u) {
      shown = rgb;
      lum = l;
    } else {
      taps = select(taps, vec4f(l), vec4u(k) == vec4u(1u, 2u, 3u, 4u));
    }
  }
  var edge = 0.0;
  if (edges) {
    edge = clamp(exact_fma(risoMoveLength(vec2f(taps.x - taps.y, taps.z - taps.w)), 2.6, 0.0), 0.0, 1.0);
  }
  let hi = max(shown.r, max(shown.g, shown.b));
  let lo = min(shown.r, min(shown.g, shown.b));
  let saturation = select(0.0, reciprocalDivide(hi - lo, hi), hi > 0.004);
  let warm = clamp(exact_fma(1.0, exact_fma(shown.r - shown.b, 0.9, 0.0), 0.5), 0.0, 1.0);
  return vec4f(lum, saturation, warm, clamp(edge, 0.0, 1.0));
}

fn risoMoveLength(g: vec2f) -> f32 {
  let q = exact_fma(1.0, exact_fma(g.x, g.x, 0.0), exact_fma(g.y, g.y, 0.0));
  let root = sqrt(q);
  if (root == 0.0) { return 0.0; }
  return exact_fma(exact_fma(-root, root, q), reciprocalDivide(0.5, root), root);
}

fn risoAreaSmooth(a: f32, b: f32, x: f32) -> f32 {
  let t = clamp(reciprocalDivide(x - a, b - a), 0.0, 1.0);
  return exact_fma(exact_fma(t, t, 0.0), exact_fma(-2.0, t, 3.0), 0.0);
}

// Every area's ramps through one call site: the midtones take two (the
// second one inverted), the others one.
fn risoMoveArea(area: f32, features: vec4f) -> f32 {
  let h = 0.17;
  let lum = features.x;
  if (area > 6.5) { return 1.0; }
  let band = 0.24 + h;
  let mids = area >= 1.5 && area < 2.5;
  var ramps = array<vec3f, 2>(vec3f(0.22 - h, 0.22 + h, features.w), vec3f(0.5 + band - h, 0.5 + band + h, lum));
  if (area < 1.5) {
    ramps[0] = vec3f(0.58 - h, 0.58 + h, lum);
  } else if (area < 2.5) {
    ramps[0] = vec3f(0.5 - band - h, 0.5 - band + h, lum);
  } else if (area < 3.5) {
    ramps[0] = vec3f(0.42 - h, 0.42 + h, lum);
  } else if (area < 4.5) {
    ramps[0] = vec3f(0.3 - h, 0.3 + h, features.y);
  } else if (area < 5.5) {
    ramps[0] = vec3f(0.52 - h, 0.52 + h, features.z);
  }
  var s = vec2f(0.0);
  for (var k = 0u; k < select(1u, 2u, mids) * opaque_count(1u); k = k + 1u) {
    s[k] = risoAreaSmooth(ramps[k].x, ramps[k].y, ramps[k].z);
  }
  if (mids) { return exact_fma(s.x, 1.0 - s.y, 0.0); }
  if (area >= 2.5 && area < 3.5) { return 1.0 - s.x; }
  return s.x;
}

const RISO_EXP_STEPS = array<f32, 11>(0.6931471824645996, -0.000000001904654299957768, 0.0000248015873015873,
  0.0001984126984126984, 0.001388888888888889, 0.008333333333333333, 0.041666666666666664, 0.16666666666666666,
  0.5, 1.0, 1.0);

fn risoMoveExp(x: f32) -> f32 {
  if (x < -80.0) { return 0.0; }
  let n = floor(exact_fma(1.0, exact_fma(x, 1.4426950408889634, 0.0), 0.5));
  // Two reduction steps, then the Taylor polynomial by Horner's rule: one
  // fused call site, compiled once.
  var r = x;
  var p: f32 = 0.0000027557319223985893;
  for (var k = 0u; k < opaque_count(11u); k = k + 1u) {
    let reducing = k < 2u;
    let v = exact_fma(select(p, -n, reducing), select(r, RISO_EXP_STEPS[k], reducing),
                      select(RISO_EXP_STEPS[k], r, reducing));
    r = select(r, v, reducing);
    p = select(v, p, reducing);
  }
  return exact_fma(p, bitcast<f32>(u32(i32(n) + 127) << 23u), 0.0);
}

const RISO_ATAN_SERIES = array<f32, 9>(-1.0 / 15.0, 1.0 / 13.0, -1.0 / 11.0, 1.0 / 9.0, -1.0 / 7.0, 1.0 / 5.0,
  -1.0 / 3.0, 1.0, 0.0);

fn risoMoveAtan2(y: f32, x: f32) -> f32 {
  if (x == 0.0 && y == 0.0) { return 0.0; }
  let ax = abs(x);
  let ay = abs(y);
  var z = reciprocalDivide(min(ax, ay), max(ax, ay));
  var base = 0.0;
  if (z > 0.414213562373095) {
    z = reciprocalDivide(z - 1.0, z + 1.0);
    base = 0.7853981633974483;
  }
  let q = exact_fma(z, z, 0.0);
  // The odd series by Horner's rule, then z times it plus the base: one
  // fused call site, compiled once.
  var p: f32 = 1.0 / 17.0;
  for (var k = 0u; k < opaque_count(9u); k = k + 1u) {
    let last = k == 8u;
    p = exact_fma(select(p, z, last), select(q, p, last), select(RISO_ATAN_SERIES[k], base, last));
  }
  var angle = p;
  if (ay > ax) { angle = 1.5707963267948966 - angle; }
  if (x < 0.0) { angle = 3.141592653589793 - angle; }
  if (y < 0.0) { angle = -angle; }
  return angle;
}

fn risoHitWave(distance: f32, driver: vec4f, speed: f32, width: f32) -> f32 {
  var sum = 0.0;
  for (var h = 0u; h < risoThree; h = h + 1u) {
    let v = select(select(driver.w, driver.z, h == 1u), driver.y, h == 0u);
    var age = v;
    var gain = 1.0;
    if (v >= 10000.0) {
      let code = v - 10000.0;
      let high = floor(code / 1024.0);
      age = reciprocalDivide(high, 1000.0);
      gain = reciprocalDivide(code - high * 1024.0, 1023.0);
    }
    if (age < 2.6) {
      let delta = reciprocalDivide(distance - exact_fma(age, speed, 0.0), width);
      // The shape and the decay through one exponential in a loop, so that
      // it is compiled once.
      let arguments = vec2f(exact_fma(-delta, delta, 0.0), exact_fma(-age, 1.5, 0.0));
      var shapeDecay = vec2f(0.0);
      for (var j = 0u; j < opaque_count(2u); j = j + 1u) {
        shapeDecay = select(shapeDecay, vec2f(risoMoveExp(arguments[j])), vec2u(j) == vec2u(0u, 1u));
      }
      let envelope = exact_fma(shapeDecay.x, shapeDecay.y, 0.0);
      sum = exact_fma(1.0, exact_fma(envelope, gain, 0.0), sum);
    }
  }
  return sum;
}

fn risoMoveFieldAt(code: f32, n: vec2f, driver: vec4f, tone: f32) -> f32 {
  let phase = driver.x;
  // Flow, marble and contour are movesFieldAt's: its noise fields (flow is
  // their one-octave case) and its contour bands, without the rest of it.
  if (code >= 7.5) { return fract(tone * 4.0 - phase); }
  let dx = n.x - 0.5;
  let dy = exact_fma(n.y - 0.5, 0.62, 0.0);
  var distance = 0.0;
  if (!(code >= 5.5)) { distance = risoMoveLength(vec2f(dx, dy)); }
  // Sonar's sine through the noise's site, so that it is compiled once.
  let sonar = code >= 1.5 && code < 2.5;
  if (code >= 5.5 || sonar) {
    let argument = exact_fma(exact_fma(distance, 7.0, 0.0) - phase, 6.2831853, 0.0);
    let v = movesNoiseFieldOr(code, n, phase, sonar, argument);
    if (!sonar) { return v; }
    return exact_fma(v + 1.0, 0.5, 0.0);
  }
  if (code >= 3.5 && code < 4.5) {
    let a = reciprocalDivide(risoMoveAtan2(dy, dx), 6.2831853) + 0.5;
    let delta = reciprocalDivide(fract(exact_fma(1.0, exact_fma(a, 2.0, 0.0), exact_fma(distance, 3.0, 0.0)) - phase) - 0.5, 0.16);
    return risoMoveExp(exact_fma(-delta, delta, 0.0));
  }
  // Ripple, sweep and drops: travelling hit waves, one call site.
  let drops = code >= 4.5;
  let sweep = code >= 2.5 && !drops;
  let waves = select(1u, risoThree, drops);
  var sum = 0.0;
  for (var i = 0u; i < waves; i = i + 1u) {
    var d = distance;
    var speed = 0.85;
    var width = 0.055;
    if (sweep) {
      d = exact_fma(n.x, 0.78, exact_fma(n.y, 0.62, 0.0));
      speed = 1.15;
      width = 0.09;
    }
    if (drops) {
      let sx = select(select(0.5, 0.74, i == 1u), 0.28, i == 0u);
      let sy = select(select(0.82, 0.36, i == 1u), 0.3, i == 0u);
      d = risoMoveLength(vec2f(n.x - sx, exact_fma(n.y - sy, 0.62, 0.0)));
      speed = exact_fma(1.0, exact_fma(f32(i), 0.16, 0.0), 0.7);
      width = 0.05;
    }
    sum = exact_fma(1.0, risoHitWave(d, driver, speed, width), sum);
  }
  if (drops) { return sum; }
  return exact_fma(sum, 1.5, 0.0);
}

fn risoMoveOffset(mp: MovesParams, features: vec4f, n: vec2f, cellHeight: f32, outSize: vec2f) -> vec2f {
  if (mp.head.y <= 0.001) { return vec2f(0.0); }
  risoThree = select(3u, 0u, mp.head.x < 0.0);
  let five = select(5u, 0u, mp.head.x < 0.0);
  let eps = vec2f(reciprocalDivide(1.0, max(outSize.x, 1.0)), reciprocalDivide(1.0, max(outSize.y, 1.0)));
  let base = max(cellHeight, 4.0);
  let count = min(u32(max(mp.head.x + 0.5, 0.0)), 8u);
  var offset = vec2f(0.0);
  for (var m = 0u; m < count; m = m + 1u) {
    let config = movesRow(mp, 2u * m);
    let driver = movesRow(mp, 2u * m + 1u);
    if (config.z < 2.5 || config.z > 3.5) { continue; }
    let area = risoMoveArea(config.x, features);
    if (area <= 0.001) { continue; }
    var centre = 0.0;
    var s = vec4f(0.0);
    for (var k = 0u; k < five; k = k + 1u) {
      var at = n;
      if (k == 1u) { at = vec2f(exact_fma(1.0, n.x, eps.x), n.y); }
      if (k == 2u) { at = vec2f(exact_fma(1.0, n.x, -eps.x), n.y); }
      if (k == 3u) { at = vec2f(n.x, exact_fma(1.0, n.y, eps.y)); }
      if (k == 4u) { at = vec2f(n.x, exact_fma(1.0, n.y, -eps.y)); }
      let v = risoMoveFieldAt(config.y, at, driver, features.x);
      if (k == 0u) {
        centre = exact_fma(exact_fma(v, config.w, 0.0), area, 0.0);
        if (centre <= 0.001) { break; }
      } else {
        s = select(s, vec4f(v), vec4u(k) == vec4u(1u, 2u, 3u, 4u));
      }
    }
    if (centre <= 0.001) { continue; }
    let g = vec2f(s.x - s.y, s.z - s.w);
    let len = risoMoveLength(g);
    if (len > 0.0001) {
      let gain = exact_fma(exact_fma(exact_fma(min(1.0, centre), base, 0.0), 1.1, 0.0), mp.head.y, 0.0);
      offset = vec2f(exact_fma(1.0, exact_fma(reciprocalDivide(g.x, len), gain, 0.0), offset.x),
                     exact_fma(1.0, exact_fma(reciprocalDivide(g.y, len), gain, 0.0), offset.y));
    }
  }
  let cap = exact_fma(base, 7.0, 0.0);
  return clamp(offset, vec2f(-cap), vec2f(cap));
}
