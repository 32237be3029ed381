// Halftone press screen: the smoothed light compared with the rank of each
// point of a cell in a dot shape, per plate of the ink set, over the paper.

struct PressParams {
  fg: vec4f,          // ink, linear; a = 1
  bg: vec4f,          // paper, linear; a = paper opacity
  ink2: vec4f,        // the second light of two lights
  ink0: vec4f,        // plate inks 0 to 3
  ink1: vec4f,
  ink2b: vec4f,
  ink3: vec4f,
  angles: vec4f,      // screen angle of plates 0 to 3, radians
  shiftX: vec4f,      // plate shifts in output pixels
  shiftY: vec4f,
  resolution: vec2f,  // output size
  offset: vec2f,      // lattice phase in output pixels
  spiral: vec2f,      // spiral centre in output pixels
  spacing: f32,
  grain: f32,         // grain size in output pixels
  spot: f32,          // 0 dot, 1 round, 2 line, 3 grain, 4 cross
  inks: f32,          // 0 one, 1 process, 2 Ben-Day, 3 two lights, 4 bulbs
  spiralOn: f32,
  gcr: f32,
  bend: f32,
  keyline: f32,
  colorMode: f32,     // 0 mono, 1 multi, 2 original
  emissiveGain: f32,
  scale: f32,         // pixel scale
  toSource: f32,      // source width / output width
  preK: f32,
  formK: f32,
}

@group(0) @binding(0) var<uniform> params: PressParams;
@group(0) @binding(1) var pre: texture_2d<f32>;
@group(0) @binding(2) var form: texture_2d<f32>;
@group(0) @binding(3) var src: texture_2d<f32>;
@group(0) @binding(4) var tile: texture_2d<f32>;

const PRESS_PI: f32 = 3.14159265358979;
const PRESS_H: f32 = 0.70710678118655;

fn c01(x: f32) -> f32 {
  return clamp(x, 0.0, 1.0);
}

fn pressLuma(rgb: vec3f) -> f32 {
  return 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
}

fn bilinear(tex: texture_2d<f32>, q: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  let p = q - 0.5;
  let a = vec2i(floor(p));
  let f = p - floor(p);
  let t00 = textureLoad(tex, clamp(a, vec2i(0), last), 0);
  let t10 = textureLoad(tex, clamp(a + vec2i(1, 0), vec2i(0), last), 0);
  let t01 = textureLoad(tex, clamp(a + vec2i(0, 1), vec2i(0), last), 0);
  let t11 = textureLoad(tex, clamp(a + vec2i(1, 1), vec2i(0), last), 0);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

fn lightHere(q: vec2f) -> vec3f {
  return bilinear(pre, q * params.toSource / params.preK).rgb;
}

fn bendAt(p: vec2f) -> f32 {
  if (params.bend <= 0.0) { return 0.0; }
  return params.bend * bilinear(form, p * params.toSource / params.formK).r;
}

fn snapFullScale(p: vec2f, s: f32) -> vec2f {
  var m = floor(p / s);
  m = m - select(vec2f(0.0), vec2f(1.0), p < m * s);
  m = m + select(vec2f(0.0), vec2f(1.0), p >= (m + 1.0) * s);
  return (m + 0.5) * s;
}

fn plateAngle(i: i32) -> f32 {
  return params.angles[i];
}

// p un-rotated by the plate's angle about the centre.
fn plateU0(i: i32, p: vec2f) -> vec2f {
  let c = params.resolution * 0.5;
  let d = p - c;
  let a = plateAngle(i);
  return vec2f(d.x * cos(a) + d.y * sin(a), -d.x * sin(a) + d.y * cos(a)) + c;
}

fn latticeOrigin() -> vec2f {
  return -params.resolution + params.offset;
}

fn lattice(i: i32, p: vec2f) -> vec2f {
  let l = (plateU0(i, p) - latticeOrigin()) / params.spacing;
  return vec2f(l.x, l.y + bendAt(p));
}

fn discAlpha(r: f32, d: f32) -> f32 {
  if (r >= 1.0) { return c01(r - d + 0.5); }
  if (r < 0.5) { return c01(1.0 - d) * 3.0 * r * r; }
  return c01(r - d + 0.5) * (0.75 + 0.5 * (r - 0.5));
}

fn bandAlpha(w: f32, y: f32) -> f32 {
  if (w >= 1.0) { return c01(w / 2.0 - y + 0.5); }
  return c01(1.0 - y) * w;
}

fn aaStep(d: f32, w: f32) -> f32 {
  return c01(d / max(w, 1e-6) + 0.5);
}

fn euclidRank(r: f32) -> f32 {
  if (r <= PRESS_H) { return PRESS_PI * r * r / 4.0; }
  if (r >= 1.0) { return 0.5; }
  return (PRESS_PI * r * r - 4.0 * (r * r * acos(PRESS_H / r) - PRESS_H * sqrt(r * r - PRESS_H * PRESS_H))) / 4.0;
}

fn euclidSlope(r: f32) -> f32 {
  if (r <= PRESS_H) { return PRESS_PI * r / 2.0; }
  if (r >= 1.0) { return 0.0; }
  return r * (PRESS_PI - 4.0 * acos(PRESS_H / r)) / 2.0;
}

fn roundRank(r: f32) -> f32 {
  if (r <= 1.0) { return PRESS_PI * r * r / 4.0; }
  if (r >= 1.41421356) { return 1.0; }
  return sqrt(r * r - 1.0) + r * r * (asin(1.0 / r) - acos(1.0 / r)) / 2.0;
}

fn roundSlope(r: f32) -> f32 {
  if (r <= 1.0) { return PRESS_PI * r / 2.0; }
  if (r >= 1.41421356) { return 0.0; }
  return r * (asin(1.0 / r) - acos(1.0 / r));
}

fn radialInk(clipped: bool, r: f32, c: f32, half: f32) -> f32 {
  let limit = select(PRESS_PI / 4.0, PRESS_PI / 8.0, clipped);
  if (c <= limit) { return discAlpha(half * 2.0 * sqrt(c / PRESS_PI), r * half); }
  if (clipped) { return aaStep(c - euclidRank(r), euclidSlope(r) / half); }
  return aaStep(c - roundRank(r), roundSlope(r) / half);
}

fn spotInk(shape: f32, x: f32, y: f32, c: f32, half: f32) -> f32 {
  if (c <= 0.0) { return 0.0; }
  if (c >= 1.0) { return 1.0; }
  let ax = abs(x);
  let ay = abs(y);
  if (shape == 1.0) {
    let hole = half * 2.0 * sqrt((1.0 - c) / PRESS_PI);
    if (hole < 2.0) { return c01(1.0 - discAlpha(hole, sqrt((1.0 - ax) * (1.0 - ax) + (1.0 - ay) * (1.0 - ay)) * half)); }
    return c01(radialInk(false, sqrt(x * x + y * y), c, half));
  }
  if (shape == 2.0) {
    if (c <= 0.5) { return c01(bandAlpha(c * 2.0 * half, ay * half)); }
    return c01(1.0 - bandAlpha((1.0 - c) * 2.0 * half, (1.0 - ay) * half));
  }
  if (shape == 4.0) {
    let l = 0.82;
    let m = max(ax, ay);
    if (c <= l * l) {
      let arm = l - sqrt(l * l - c);
      return c01(min(max(bandAlpha(arm * 2.0 * half, ay * half), bandAlpha(arm * 2.0 * half, ax * half)),
                     c01((l - m) * half + 0.5)));
    }
    var reach = 1.0 - sqrt(1.0 - c);
    if (c <= 2.0 * l - l * l) { reach = (c - l * l) / (2.0 * (1.0 - l)); }
    let gap = (1.0 - l) * 2.0 * half;
    let alongX = bandAlpha(gap, (1.0 - ax) * half) * c01((ay - reach) * half + 0.5);
    let alongY = bandAlpha(gap, (1.0 - ay) * half) * c01((ax - reach) * half + 0.5);
    return c01(1.0 - max(alongX, alongY));
  }
  let edge = (ax + ay - 1.0) * PRESS_H * half;
  if (c <= 0.5) { return c01(min(radialInk(true, sqrt(x * x + y * y), c, half), c01(0.5 - edge))); }
  return c01(1.0 - min(radialInk(true, sqrt((1.0 - ax) * (1.0 - ax) + (1.0 - ay) * (1.0 - ay)), 1.0 - c, half),
                       c01(0.5 + edge)));
}

fn grainRank(g: vec2f) -> f32 {
  let at = ((vec2i(floor(g)) % 64) + 64) % 64;
  let t = textureLoad(tile, at, 0);
  return (round(t.r * 255.0) * 256.0 + round(t.g * 255.0) + 0.5) / 4096.0;
}

fn layerInk(i: i32, p: vec2f, c: f32, aa: f32) -> f32 {
  if (c <= 0.0) { return 0.0; }
  let half = params.spacing * 0.5 / aa;
  if (params.spiralOn > 0.5) {
    let d = p - params.spiral;
    let v = length(d) / params.spacing - (atan2(d.y, d.x) - plateAngle(i)) / (2.0 * PRESS_PI) + bendAt(p);
    return spotInk(2.0, 0.0, 2.0 * (v - floor(v + 0.5)), c, half);
  }
  if (params.spot == 3.0) {
    let u0 = plateU0(i, p);
    let a = plateAngle(i);
    var hits = 0.0;
    for (var b = 0; b < 4; b = b + 1) {
      let o = vec2f(select(-0.25, 0.25, (b & 1) != 0), select(-0.25, 0.25, (b & 2) != 0)) * aa;
      let turned = vec2f(o.x * cos(a) + o.y * sin(a), -o.x * sin(a) + o.y * cos(a));
      if (grainRank((u0 + turned - latticeOrigin()) / params.grain) < c) { hits = hits + 1.0; }
    }
    return 0.25 * hits;
  }
  let l = lattice(i, p);
  return spotInk(params.spot, 2.0 * (l.x - floor(l.x + 0.5)), 2.0 * (l.y - floor(l.y + 0.5)), c, half);
}

fn plateInk(i: i32) -> vec3f {
  if (i == 0) { return params.ink0.rgb; }
  if (i == 1) { return params.ink1.rgb; }
  if (i == 2) { return params.ink2b.rgb; }
  return params.ink3.rgb;
}

fn encode3(t: vec3f) -> vec3f {
  let lo = 12.92 * t;
  let hi = 1.055 * pow(max(t, vec3f(0.0)), vec3f(1.0 / 2.4)) - 0.055;
  return select(hi, lo, t <= vec3f(0.0031308));
}

// (rgb, ink) of one sample.
fn shade(p: vec2f, aa: f32, covered: bool) -> vec4f {
  let paper = params.bg.rgb;
  let gain = max(params.emissiveGain, 0.0);
  let inks = params.inks;
  if (inks == 1.0 || inks == 2.0) {
    let benday = inks == 2.0;
    let plates = select(4, 3, benday);
    var rgb = paper;
    var open = 1.0;
    var t = lightHere(p);
    for (var i = 0; i < plates; i = i + 1) {
      let q = p + vec2f(params.shiftX[i], params.shiftY[i]);
      if (benday) { t = lightHere(q); }
      var cmy = 1.0 - t;
      if (benday) { cmy = 1.0 - clamp(encode3(t), vec3f(0.0), vec3f(1.0)); }
      let k = min(min(cmy.r, cmy.g), cmy.b) * params.gcr;
      let d = 1.0 - k + 1e-6;
      var coverage = k;
      if (i == 0) { coverage = (cmy.b - k) / d; }
      if (i == 1) { coverage = (cmy.g - k) / d; }
      if (i == 2) { coverage = (cmy.r - k) / d; }
      if (benday) { coverage = select(select(0.0, 0.4, coverage > 0.3), 1.0, coverage > 0.7); }
      var a = 0.0;
      if (covered) { a = layerInk(i, q, coverage, aa); }
      rgb = rgb * (1.0 - a * (1.0 - plateInk(i)));
      open = open * (1.0 - a);
    }
    if (benday) {
      let y = pressLuma(lightHere(p));
      let gx = pressLuma(lightHere(p + vec2f(aa, 0.0))) - pressLuma(lightHere(p - vec2f(aa, 0.0)));
      let gy = pressLuma(lightHere(p + vec2f(0.0, aa))) - pressLuma(lightHere(p - vec2f(0.0, aa)));
      let edge = sqrt(gx * gx + gy * gy) * 9.0 * params.scale / aa;
      var key = 0.0;
      if (covered) { key = max(1.0 - smoothstep(0.02, 0.03, y), smoothstep(0.5, 0.6, edge)) * params.keyline; }
      rgb = rgb * (1.0 - key * (1.0 - params.ink3.rgb));
      open = open * (1.0 - key);
    }
    return vec4f(rgb, 1.0 - open);
  }
  if (inks == 3.0) {
    let t = lightHere(p);
    let y = pressLuma(t);
    let s = max(vec3f(0.0), y + 1.7 * (t - y));
    let a = params.fg.rgb;
    let b = params.ink2.rgb;
    let pp = dot(a, a);
    let cc = dot(b, b);
    let pc = dot(a, b);
    let det = max(1e-6, pp * cc - pc * pc);
    let pa = dot(a, s);
    let pb = dot(b, s);
    let a1 = pow(clamp((cc * pa - pc * pb) / det, 0.0, 1.0), 1.35);
    let a2 = pow(clamp((pp * pb - pc * pa) / det, 0.0, 1.0), 1.35);
    var s1 = 0.0;
    var s2 = 0.0;
    if (covered) {
      s1 = layerInk(0, p, a1, aa);
      s2 = layerInk(1, p, a2, aa);
    }
    return vec4f(paper + (a * s1 + b * s2) * gain, 1.0 - (1.0 - s1) * (1.0 - s2));
  }
  if (inks == 4.0) {
    if (!covered) { return vec4f(paper, 0.0); }
    let l = lattice(3, p);
    let kk = floor(l + 0.5);
    let centre = latticeOrigin() + kk * params.spacing - params.resolution * 0.5;
    let a = plateAngle(3);
    let back = vec2f(centre.x * cos(a) - centre.y * sin(a), centre.x * sin(a) + centre.y * cos(a)) +
               params.resolution * 0.5;
    let t = lightHere(back);
    let m = max(max(max(t.r, t.g), t.b), 1e-4);
    let lt = t / m;
    let coverage = min(0.66476986, min(1.0, pressLuma(t) / max(pressLuma(lt), 1e-6)));
    let x = 2.0 * (l.x - kk.x);
    let yc = 2.0 * (l.y - kk.y);
    let half = params.spacing * 0.5 / aa;
    let lit = spotInk(1.0, x, yc, coverage, half);
    let bulb = discAlpha(0.92 * half, sqrt(x * x + yc * yc) * half);
    return vec4f(paper + lt * lit * gain + vec3f(max(0.0, bulb - lit) * 0.02), max(lit, bulb));
  }
  let t = lightHere(p);
  let y = select(t.r, pressLuma(t), params.colorMode > 0.5);
  var ink = 0.0;
  if (covered) { ink = layerInk(3, p, 1.0 - y, aa); }
  var tint = params.fg.rgb;
  if (params.colorMode > 0.5) { tint = t + (params.fg.rgb - t) * 0.32; }
  if (params.colorMode > 1.5) { tint = t; }
  return vec4f(paper + (tint * gain - paper) * ink, ink);
}

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let last = vec2f(textureDimensions(src)) - 1.0;
  let source = textureLoad(src, vec2i(clamp(floor(p * params.toSource), vec2f(0.0), last)), 0);
  let cover = clamp(source.a, 0.0, 1.0);
  let covered = cover > 0.16;
  let s = params.scale;
  var sum = vec4f(0.0);
  if (s >= 1.0) {
    sum = shade(p, 1.0, covered);
  } else {
    let n = i32(min(4.0, ceil(1.0 / s)));
    for (var i = 0; i < n * n; i = i + 1) {
      let o = vec2f((f32(i % n) + 0.5) / f32(n) - 0.5, (f32(i / n) + 0.5) / f32(n) - 0.5);
      sum = sum + shade(snapFullScale(p + o, s), s, covered);
    }
    sum = sum / f32(n * n);
  }
  return vec4f(sum.rgb, params.bg.a * cover * (1.0 - sum.a) + sum.a);
}
