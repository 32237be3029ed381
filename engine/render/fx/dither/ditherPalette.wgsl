// Dither palettes: a machine's colours, two to a decision cell. The pair is
// chosen in OKLab, the mix between its two colours in linear light. The
// palette texture holds (r, g, b, group) in row 0 and (L, a, b, luminance)
// in row 1, read by index.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dither/ditherShared.wgsl"

const DITHER_PAIR_LENGTH_BIAS: f32 = 0.0001;

fn ditherPalColor(pal: texture_2d<f32>, i: i32) -> vec4f {
  return textureLoad(pal, vec2i(clamp(i, 0, 15), 0), 0);
}

fn ditherPalLab(pal: texture_2d<f32>, i: i32) -> vec4f {
  return textureLoad(pal, vec2i(clamp(i, 0, 15), 1), 0);
}

fn ditherOklab(c: vec3f) -> vec3f {
  let l = pow(max(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b, 0.0), 1.0 / 3.0);
  let m = pow(max(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b, 0.0), 1.0 / 3.0);
  let s = pow(max(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b, 0.0), 1.0 / 3.0);
  return vec3f(0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
               1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
               0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s);
}

// Where t sits on the segment from a to b, 0..1.
fn ditherSegMix(t: vec3f, a: vec3f, b: vec3f) -> f32 {
  let d = b - a;
  let len = dot(d, d);
  if (len <= 0.0) {
    return 0.0;
  }
  return clamp(dot(t - a, d) / len, 0.0, 1.0);
}

fn ditherSegDist(t: vec3f, a: vec3f, b: vec3f) -> f32 {
  let q = t - mix(a, b, ditherSegMix(t, a, b));
  return dot(q, q);
}

// The length bias sends a tie between pairs that fit alike to the shorter.
fn ditherPairCost(t: vec3f, a: vec3f, b: vec3f) -> f32 {
  let d = b - a;
  return ditherSegDist(t, a, b) + DITHER_PAIR_LENGTH_BIAS * dot(d, d);
}

fn ditherGradedChannel(p: DitherParams, c: f32) -> f32 {
  var v = clamp(c, 0.0, 1.0);
  if (p.tone.z != 1.0) {
    v = repro_pow(v, exact_div(1.0, max(p.tone.z, 0.0001)));
  }
  v = (v - 0.5) * (1.0 + exact_div(p.tone.y, 100.0)) + 0.5;
  v = clamp(v + exact_div(p.tone.x, 100.0), 0.0, 1.0);
  if (p.look.y > 0.5) {
    v = 1.0 - v;
  }
  return v;
}

fn ditherGraded(p: DitherParams, c: vec3f) -> vec3f {
  return vec3f(ditherGradedChannel(p, c.r), ditherGradedChannel(p, c.g), ditherGradedChannel(p, c.b));
}

fn ditherScreenValue(g: f32) -> f32 {
  let c = clamp(g, 0.0, 1.0);
  if (c <= 0.0031308) {
    return 12.92 * c;
  }
  return 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

fn ditherRampChoice(e: DitherExt, pal: texture_2d<f32>, g: f32, invert: bool) -> vec3f {
  let n = i32(e.mode.w);
  if (n < 2) {
    return vec3f(0.0);
  }
  if (e.mode.z > 3.5) {
    var screen = ditherScreenValue(g);
    if (invert) {
      screen = 1.0 - screen;
    }
    let v = screen * f32(n - 1);
    let a = clamp(floor(v), 0.0, f32(n - 2));
    return vec3f(a, a + 1.0, clamp(v - a, 0.0, 1.0));
  }
  let gi = select(g, 1.0 - g, invert);
  let lo0 = ditherPalLab(pal, 0).w;
  let hi0 = ditherPalLab(pal, n - 1).w;
  let goal = lo0 + gi * (hi0 - lo0);
  var a = 0;
  for (var i = 1; i <= min(n - 2, 14); i = i + 1) {
    if (ditherPalLab(pal, i).w <= goal) {
      a = i;
    }
  }
  let lo = ditherPalLab(pal, a).w;
  let hi = ditherPalLab(pal, a + 1).w;
  var m = 0.0;
  if (hi > lo) {
    m = clamp((goal - lo) / (hi - lo), 0.0, 1.0);
  }
  return vec3f(f32(a), f32(a + 1), m);
}

fn ditherNearestChoice(e: DitherExt, pal: texture_2d<f32>, graded: vec3f) -> vec3f {
  let n = i32(e.mode.w);
  let t = ditherOklab(graded);
  var a = 0;
  var b = 1;
  var da = 1e9;
  var db = 1e9;
  for (var i = 0; i < min(n, 16); i = i + 1) {
    let q = t - ditherPalLab(pal, i).xyz;
    let d = dot(q, q);
    if (d < da) {
      db = da;
      b = a;
      da = d;
      a = i;
    } else if (d < db) {
      db = d;
      b = i;
    }
  }
  b = min(b, max(n - 1, 0));
  let m = ditherSegMix(graded, ditherPalColor(pal, a).rgb, ditherPalColor(pal, b).rgb);
  return vec3f(f32(a), f32(b), m);
}

fn ditherPairChoice(e: DitherExt, pal: texture_2d<f32>, graded: vec3f) -> vec3f {
  let n = i32(e.mode.w);
  let t = ditherOklab(graded);
  var a = 0;
  var b = 0;
  var best = 1e9;
  for (var i = 0; i < n; i = i + 1) {
    let ci = ditherPalColor(pal, i);
    let li = ditherPalLab(pal, i).xyz;
    for (var j = i; j < n; j = j + 1) {
      let cj = ditherPalColor(pal, j);
      if (cj.w != ci.w) {
        continue;
      }
      let c = ditherPairCost(t, li, ditherPalLab(pal, j).xyz);
      if (c < best) {
        best = c;
        a = i;
        b = j;
      }
    }
  }
  let m = ditherSegMix(graded, ditherPalColor(pal, a).rgb, ditherPalColor(pal, b).rgb);
  return vec3f(f32(a), f32(b), m);
}

// (colour a, colour b, mix toward b) of a decision cell's colour.
fn ditherCellChoice(p: DitherParams, e: DitherExt, pal: texture_2d<f32>, c: vec4f) -> vec3f {
  let mixCode = e.mode.z;
  if (mixCode < 0.5 || mixCode > 3.5) {
    return ditherRampChoice(e, pal, toneValue(p, ditherLum(c.rgb), false), p.look.y > 0.5);
  }
  if (mixCode < 1.5) {
    return ditherNearestChoice(e, pal, ditherGraded(p, c.rgb));
  }
  return ditherPairChoice(e, pal, ditherGraded(p, c.rgb));
}

// The mix with grain and motion; also what the Hilbert walk carries.
fn ditherPaletteMix(p: DitherParams, dm: DitherMotionParams, decision: vec2f, m: f32, signal: f32) -> f32 {
  return ditherPaletteMixWith(p, dm, ditherCellNoise(ditherMotionCell(dm, decision), ditherNoiseSeed(p, dm)), m, signal);
}

// The same with the decision cell's grain noise given.
fn ditherPaletteMixWith(p: DitherParams, dm: DitherMotionParams, noise: f32, m: f32, signal: f32) -> f32 {
  return clamp(m + ditherMotionLevel(dm, signal) + (noise - 0.5) * ditherGrain(p, dm), 0.0, 1.0);
}
