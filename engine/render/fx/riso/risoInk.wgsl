// Riso plate maths: source reads with the tone curve, the plate separation,
// stipple and dot coverage, the print run's specks, the paper, the ink
// blends, the screen geometry and the target mask. Steps that hash or place
// dots are fused where they must match on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

const RISO_LUMA = vec3f(0.2126, 0.7152, 0.0722);

fn risoNoise(x: f32, y: f32, seed: f32) -> f32 {
  let a = exact_fma(x, 12.9898, exact_fma(y, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(exact_fma(repro_sin_looped(a), 43758.5453, 0.0));
}

fn risoTone(texel: vec4f, tone: vec4f) -> vec4f {
  if (tone.w < 0.5) { return texel; }
  return vec4f(gridToneCurve(texel.r, tone.x, tone.y, tone.z), gridToneCurve(texel.g, tone.x, tone.y, tone.z),
               gridToneCurve(texel.b, tone.x, tone.y, tone.z), texel.a);
}

// The toned source texel nearest p, clamped to the picture.
fn risoSourceAt(tex: texture_2d<f32>, p: vec2f, tone: vec4f) -> vec4f {
  let last = vec2f(textureDimensions(tex)) - 1.0;
  let at = clamp(round(p), vec2f(0.0), max(last, vec2f(0.0)));
  return risoTone(textureLoad(tex, wholeToU32x2(at), 0), tone);
}

fn risoSeparatedIntensity(rgb: vec3f, plate: f32, mode: f32) -> f32 {
  let l = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
  let toneL = clamp(l, 0.0, 1.0);
  let first = plate < 1.5;
  if (mode > 1.5) { return select(1.0 - rgb.b, 1.0 - rgb.r, first); }
  if (mode > 0.5) {
    return select(1.0 - toneL, toneL * (1.0 - smoothstep(0.45, 0.85, toneL)), first);
  }
  let w = max(0.0, rgb.r - rgb.b);
  let k = max(0.0, rgb.b - rgb.r);
  let chroma = max(w, k);
  if (first) {
    if (chroma < 0.15) { return (1.0 - toneL) * 0.75; }
    return clamp(2.2 * w + 0.35 * (1.0 - toneL), 0.0, 1.0);
  }
  if (chroma < 0.15) { return (1.0 - toneL) * 0.85; }
  return clamp(2.2 * k + 0.25 * (1.0 - toneL), 0.0, 1.0);
}

// `threshold` is the plate's noise at the point times split x 1.5.
fn risoStippleAlpha(intensity: f32, threshold: f32, bleed: f32) -> f32 {
  let b = 1.2 * bleed;
  if (b <= 0.05) { return select(0.0, 1.0, intensity > threshold); }
  return smoothstep(threshold - 0.15 * b, threshold + 0.15 * b, intensity);
}

fn risoDotAlpha(d: f32, radius: f32, bleed: f32) -> f32 {
  let b = max(0.0, 1.2 * bleed);
  if (b <= 0.05) { return select(0.0, 1.0, d <= radius); }
  return 1.0 - smoothstep(max(0.25, radius - b / 2.0), radius + b / 2.0, d);
}

// One speck per 24-pixel cell, living on some ticks of the loop; p in
// document pixels. The six noise draws share one call site; `six` is 6.
fn risoSpeckleAlpha(p: vec2f, plateOffset: f32, print0: vec4f, six: u32) -> f32 {
  let amount = print0.x;
  if (amount <= 0.001) { return 0.0; }
  let cell = floor(p / 24.0);
  let ticks = max(1.0, print0.y);
  var tickPos = 0.0;
  var tick = 0.0;
  var roll = vec4f(0.0);
  for (var k = 0u; k < six; k = k + 1u) {
    var at = cell;
    var seed = 0.0;
    if (k == 0u) {
      at = vec2f(3.7 * cell.x, 11.9 * cell.y);
      seed = 151.0;
    } else if (k == 1u) {
      at = vec2f(cell.x + 17.0 * tick, cell.y - 9.0 * tick);
      seed = 157.0;
    } else {
      seed = select(select(select(113.0, 97.0, k == 4u), 83.0, k == 3u), 71.0, k == 2u) + tick;
    }
    let v = risoNoise(at.x, at.y, seed);
    if (k == 0u) {
      tickPos = print0.z * ticks + 5.0 * v + plateOffset;
      tick = floor(tickPos) % ticks;
    } else if (k == 1u) {
      if (v >= 0.1 * amount) { return 0.0; }
    } else {
      roll = select(roll, vec4f(v), vec4u(k) == vec4u(2u, 3u, 4u, 5u));
    }
  }
  let centre = vec2f((cell.x + 0.125 + 0.75 * roll.x) * 24.0, (cell.y + 0.125 + 0.75 * roll.y) * 24.0);
  let radius = 0.7 + 1.5 * roll.z;
  let peak = sin(fract(tickPos) * 3.1415926) * (0.55 + 0.45 * roll.w);
  return (1.0 - smoothstep(radius - 0.6, radius + 0.6, distance(p, centre))) * peak;
}

// Grain, fibres, stains and a vignette; p in document pixels. The six
// noise draws share one call site; `six` is 6. The fibre and stain draws
// (2 to 5) are read from `lattices` where their lattice point falls in it:
// channel k - 2 of the texel at the point less `origins` (k - 2) holds
// risoNoise of that point and seed; the grain draws (0 and 1) from channel k
// of `grains` at floor(p) where p falls in it (risoPaper.wgsl). `covered`
// (the same for every pixel) says that both pictures hold every point of the
// frame: the draws are then read without a check, so that the program runs
// no noise beside the reads. A caller that knows so passes `onlyReads` as
// the constant true, and the noise is not compiled in.
fn risoPaperColor(p: vec2f, paper: vec3f, strength: f32, size: vec2f, six: u32, lattices: texture_2d<f32>,
                  origins: array<vec2f, 4>, grains: texture_2d<f32>, covered: bool, onlyReads: bool) -> vec3f {
  if (strength <= 0.0) { return paper; }
  var n = array<f32, 6>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let pixel = floor(p);
  let grainDims = vec2f(textureDimensions(grains));
  let inGrains = all(pixel >= vec2f(0.0)) && all(pixel < grainDims);
  for (var k = 0u; k < six; k = k + 1u) {
    var at = p;
    var seed = 42.0;
    if (k == 1u) {
      at = p / 2.0;
      seed = 87.0;
    } else if (k == 2u) {
      at = vec2f(floor(0.08 * p.x + 0.35 * p.y), floor(-0.35 * p.x + 0.08 * p.y));
      seed = 101.0;
    } else if (k == 3u) {
      at = vec2f(floor(0.35 * p.x + 0.08 * p.y), floor(-0.08 * p.x + 0.35 * p.y));
      seed = 202.0;
    } else if (k == 4u) {
      at = vec2f(floor(0.01 * p.x), floor(0.01 * p.y));
      seed = 303.0;
    } else if (k == 5u) {
      at = vec2f(floor(0.004 * p.x + 10.0), floor(0.004 * p.y - 10.0));
      seed = 404.0;
    }
    let lattice = min(max(k, 2u) - 2u, 3u);
    let texel = at - origins[lattice];
    let dims = vec2f(textureDimensions(lattices));
    if (covered || onlyReads) {
      if (k < 2u) {
        n[k] = textureLoad(grains, vec2i(pixel), 0)[k];
      } else {
        n[k] = textureLoad(lattices, vec2i(texel), 0)[lattice];
      }
    } else if (k >= 2u && k <= 5u && all(texel >= vec2f(0.0)) && all(texel < dims)) {
      n[k] = textureLoad(lattices, vec2i(texel), 0)[lattice];
    } else if (k < 2u && inGrains) {
      n[k] = textureLoad(grains, vec2i(pixel), 0)[k];
    } else {
      n[k] = risoNoise(at.x, at.y, seed);
    }
  }
  var colour = clamp(paper + (0.6 * n[0] + 0.4 * n[1] - 0.5) * 0.06 * strength, vec3f(0.0), vec3f(1.0));
  let fibre = max(smoothstep(0.97, 1.0, n[2]), smoothstep(0.97, 1.0, n[3])) * strength;
  colour = mix(colour, vec3f(115.0, 100.0, 80.0) / 255.0, 0.15 * fibre);
  let stain = smoothstep(0.82, 1.0, fract(n[4] + n[5])) * 0.045 * strength;
  colour = mix(colour, vec3f(139.0, 115.0, 85.0) / 255.0, stain);
  let c = size / 2.0;
  let v = smoothstep(0.25 * length(c), length(c), distance(p, c));
  return mix(colour, vec3f(18.0, 12.0, 6.0) / 255.0, 0.16 * v * strength);
}

fn risoMultiply(dest: vec4f, ink: vec4f) -> vec4f {
  return vec4f(ink.rgb * dest.rgb + ink.rgb * (1.0 - dest.a) + dest.rgb * (1.0 - ink.a),
               ink.a + dest.a - ink.a * dest.a);
}

fn risoOver(dest: vec4f, ink: vec4f) -> vec4f {
  let a = ink.a + dest.a * (1.0 - ink.a);
  if (a == 0.0) { return vec4f(0.0); }
  return vec4f((ink.rgb * ink.a + dest.rgb * dest.a * (1.0 - ink.a)) / a, a);
}

fn risoComposite(base: vec4f, plate1: vec4f, plate2: vec4f, opaque: bool) -> vec4f {
  if (opaque) { return risoOver(risoOver(base, plate1), plate2); }
  return risoMultiply(risoMultiply(base, plate1), plate2);
}

// The centre of `cell` of a screen turned by `pair` (cosine, sine); cells
// count from the frame centre.
fn risoWorldCenterPacked(cell: vec2f, spacing: f32, pair: vec2f, size: vec2f) -> vec2f {
  let g = vec2f(exact_fma(cell.x + 0.5, spacing, 0.0), exact_fma(cell.y + 0.5, spacing, 0.0));
  let c = pair.x;
  let s = pair.y;
  return size / 2.0 + vec2f(exact_fma(g.x, c, -exact_fma(g.y, s, 0.0)), exact_fma(g.x, s, exact_fma(g.y, c, 0.0)));
}

fn risoGridPointPacked(p: vec2f, pair: vec2f, size: vec2f) -> vec2f {
  let q = p - size / 2.0;
  return vec2f(q.x * pair.x + q.y * pair.y, -q.x * pair.y + q.y * pair.x);
}

fn risoLum(rgb: vec3f) -> f32 {
  return dot(rgb, RISO_LUMA);
}

// The target mask's score at p (code 0..6) from `raw`, the toned source
// there, and its neighbours; `nine` is 9.
fn risoMaskScore(tex: texture_2d<f32>, p: vec2f, tone: vec4f, raw: vec3f, back: vec3f, code: f32, nine: u32) -> f32 {
  let lum = risoLum(raw);
  if (code > 4.5) {
    let details = code > 5.5;
    let count = select(4u, nine, details);
    var sum = 0.0;
    var sumSq = 0.0;
    var taps = vec4f(0.0);
    for (var k = 0u; k < count; k = k + 1u) {
      var o = vec2f(f32(k % 3u) - 1.0, f32(k / 3u) - 1.0);
      if (!details) {
        o = select(select(select(vec2f(0.0, -1.0), vec2f(0.0, 1.0), k == 2u), vec2f(-1.0, 0.0), k == 1u),
                   vec2f(1.0, 0.0), k == 0u);
      }
      let l = risoLum(risoSourceAt(tex, p + o, tone).rgb);
      sum = sum + l;
      sumSq = sumSq + l * l;
      taps = select(taps, vec4f(l), vec4u(k) == vec4u(0u, 1u, 2u, 3u));
    }
    if (details) {
      let mean = sum / 9.0;
      let meanSq = sumSq / 9.0;
      return clamp(max(6.5 * sqrt(max(0.0, meanSq - mean * mean)), 4.0 * abs(lum - mean)), 0.0, 1.0);
    }
    return clamp(4.0 * length(vec2f(taps.x - taps.y, taps.z - taps.w)), 0.0, 1.0);
  }
  if (code > 3.5) {
    let hi = max(raw.r, max(raw.g, raw.b));
    let lo = min(raw.r, min(raw.g, raw.b));
    return select(0.0, (hi - lo) / hi, hi > 0.001);
  }
  if (code > 2.5) { return 1.0 - 2.0 * abs(lum - 0.5); }
  if (code > 1.5) { return 1.0 - lum; }
  if (code > 0.5) { return lum; }
  return clamp(distance(raw, back) / 1.732, 0.0, 1.0);
}

// Whether the print is allowed at p; the toned source is read there only
// when a target is set.
fn risoMaskAllows(tex: texture_2d<f32>, p: vec2f, tone: vec4f, back: vec3f, mask0: vec4f, nine: u32) -> bool {
  let code = round(mask0.x);
  if (code < -0.5) { return true; }
  let raw = risoSourceAt(tex, p, tone).rgb;
  let score = risoMaskScore(tex, p, tone, raw, back, code, nine);
  let threshold = mask0.y;
  let softness = mask0.w;
  var response = select(0.0, 1.0, score > threshold);
  if (softness > 0.0001) { response = smoothstep(threshold - softness, threshold + softness, score); }
  let hit = response > risoNoise(floor(p.x), floor(p.y), 0.0);
  return hit != (mask0.z > 0.5);
}
