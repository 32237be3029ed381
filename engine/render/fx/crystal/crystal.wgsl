// Crystal glass: a dimmed, desaturated base under glow boxes that fire in
// the deep shadows on a Bayer-ordered cell grid, a finer dither of glass
// facets over the midtones and highlights, and one-pixel sparkles. Every
// facet reads the picture with a chromatic shift across its width; an
// optional dot, grid or mesh micro-pattern lies on the base.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/signalNoise.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/movesTaps.wgsl"

struct CrystalParams {
  fg: vec4f,
  resolution: vec2f,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  cellSize: f32,
  shardDensity: f32,
  shardLength: f32,
  glossiness: f32,
  glow: f32,
  dispersion: f32,
  rainbowSheen: f32,
  shimmerSpeed: f32,
  bgPattern: f32,
  invert: f32,
  colorRichness: f32,
  baseBrightness: f32,
  boxSize: f32,
  dotBrightness: f32,
  sizeVar: f32,
  paperAlpha: f32,
  emissiveGain: f32,
  loopPhase: f32,
  needsEdge: f32,
  boxCycles: f32,
  dotCycles: f32,
  sparkleHueCycles: f32,
  sparkleClock: f32,
  pixelScale: f32,
  loops: f32,
}

@group(0) @binding(0) var<uniform> params: CrystalParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn srcAt(p: vec2f) -> vec4f {
  let q = clamp(round(p), vec2f(0.0), params.resolution - 1.0);
  return textureLoad(src, vec2i(q), 0);
}

fn toneOf(l: f32) -> f32 {
  return signalTone(l, vec3f(params.brightness, params.contrast, params.gamma));
}

fn spectral(t: f32) -> vec3f {
  return 0.5 + 0.5 * cos(6.28318530718 * (t + vec3f(0.0, 0.33, 0.67)));
}

fn bayer(c: vec2f) -> f32 {
  let m = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  let x = u32(i32(c.x) & 3);
  let y = u32(i32(c.y) & 3);
  return m[y * 4u + x] / 16.0;
}

// R at p - (d, 0), G at p, B at p + (d, 0), from one read site.
fn chromaRead(p: vec2f, d: f32) -> vec3f {
  var out = vec3f(0.0);
  for (var k = 0u; k < opaque_count(3u); k = k + 1u) {
    let c = srcAt(p + vec2f(f32(k) - 1.0, 0.0) * d);
    out[k] = c[k];
  }
  return out;
}

struct Shaded {
  rgb: vec3f,
  light: vec3f,
  a: f32,
}

fn shade(p: vec2f) -> Shaded {
  let ps = params.pixelScale;
  let b = clamp(params.shardLength / 180.0, 0.0, 1.0);
  let boxScale = clamp(params.boxSize, 0.15, 1.0);
  let dotBright = clamp(params.dotBrightness, 0.0, 1.5);
  let sizeVar = clamp(params.sizeVar, 0.0, 1.0);
  let reach = params.dispersion * 4.0 * ps;
  var base = srcAt(p).rgb;
  if (reach > 0.01 * ps) {
    base = chromaRead(p, reach);
  }
  var lum = toneOf(signalLuma(base));
  if (params.invert > 0.5) {
    lum = 1.0 - lum;
  }
  var fieldAlpha = 1.0;
  var fieldScale = 1.0;
  var palette = false;
  var paletteColour = vec3f(0.0);
  let fieldOn = fieldActive(field);
  if (fieldOn) {
    let n = clamp(p / max(vec2f(1.0), params.resolution - 1.0), vec2f(0.0), vec2f(1.0));
    let pumped = fieldPump(field, lum, 0.0);
    let f = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    lum = fieldBlendUnit(field, pumped, f);
    let gap = fieldGapFactors(field, f);
    fieldAlpha = gap.x * fieldRevealFactors(field, n.x, n.y, lum, 0.0).x;
    fieldScale = gap.y;
    if (field.f3.w > 0.5) {
      palette = true;
      let replace = field.f0.y > 0.5 && field.f0.y < 1.5;
      paletteColour = fieldPaletteColor(field, select(pumped, f, replace), 0.0);
    }
  }
  let darkness = clamp((0.35 - lum) / 0.30, 0.0, 1.0);
  let mid = smoothstep(0.20, 0.45, lum) * (1.0 - smoothstep(0.55, 0.85, lum));
  let high = smoothstep(0.65, 0.92, lum);
  var rgb = mix(vec3f(lum), base, clamp(params.colorRichness, 0.0, 1.5)) * params.baseBrightness;
  var light = vec3f(0.0);
  let gates = fieldAlpha > 0.004 && fieldScale > 0.004;

  // Glow boxes (layer 0), then the facet dither (layer 1), through one
  // facet site.
  for (var layer = 0u; layer < opaque_count(2u); layer = layer + 1u) {
    let dots = layer == 1u;
    let size = select(params.cellSize, max(2.5 * ps, params.cellSize * 0.32), dots);
    let cell = floor(p / size);
    let local = fract(p / size);
    let r = signalHash(cell.x, cell.y, select(91.0, 131.0, dots));
    let lit = max(mid, high);
    var fires = darkness > 0.05 && darkness * mix(0.05, 1.0, params.glow) > bayer(cell) * 0.92;
    if (dots) {
      fires = lit > 0.02 && lit * mix(0.10, 1.0, params.shardDensity) > bayer(cell) * 0.92;
    }
    if (!(fires && gates)) { continue; }
    var hw: f32;
    var hh: f32;
    var soft: f32;
    if (!dots) {
      let t = mix(0.70, 0.20 + darkness * 1.10, sizeVar);
      let box = clamp(boxScale * t * mix(0.90, 1.10, r), 0.12, 1.30);
      hw = box * 0.55;
      hh = box * 0.32;
    } else {
      let t = mix(0.65, 0.20 + (1.0 - high) * 1.10, sizeVar);
      let hs = clamp(boxScale * 0.50 * t * mix(0.85, 1.15, r), 0.06, 0.65);
      hw = hs * 1.20;
      hh = hs * 0.55;
    }
    if (fieldOn) {
      hw = hw * fieldScale;
      hh = hh * fieldScale;
    }
    let outer = length(max(vec2f(0.0), abs(local - 0.5) - vec2f(hw, hh)));
    if (!dots) {
      soft = 1.0 - smoothstep(0.0, max((0.5 - hh) * 0.7, 0.01), outer);
    } else {
      soft = 1.0 - smoothstep(0.0, max(0.02, hh * 0.6), outer);
      if (!(soft > 0.0)) { continue; }
    }
    let shift = select(0.3, 0.4, dots);
    let centre = vec2f((cell.x + 0.5 + (r - 0.5) * shift) * size, (cell.y + 0.5) * size);
    let chroma = (params.dispersion * 1.5 + 0.3) * size * hw;
    let tap = chromaRead(centre, chroma);
    var silver = select(vec3f(0.96, 0.94, 0.92), vec3f(0.97, 0.95, 0.93), dots);
    if (palette) { silver = paletteColour; }
    let sheen = select(cell.x * 0.21 + cell.y * 0.13 + params.loopPhase * params.boxCycles,
                       cell.x * 0.17 + cell.y * 0.11 + params.loopPhase * params.dotCycles, dots);
    let colour = silver + (tap - signalLuma(tap)) * 0.55 + (spectral(sheen) - 0.5) * params.rainbowSheen * 0.55;
    let vary = mix(1.0 - b * 0.55, 1.0 + b * 0.55, r);
    var a: f32;
    if (!dots) {
      var intensity = darkness * vary * params.glossiness;
      if (fieldOn) { intensity = intensity * fieldAlpha; }
      a = clamp(intensity * soft, 0.0, 1.0);
    } else {
      var k = soft * dotBright * vary * (0.55 + 0.45 * lum);
      if (fieldOn) { k = k * fieldAlpha; }
      a = clamp(k, 0.0, 1.0);
    }
    rgb = mix(rgb, colour, a);
    light = mix(light, clamp(colour, vec3f(0.0), vec3f(1.0)), a);
  }

  let q = p / ps;
  let roll = signalHash(floor(q.x), floor(q.y), 113.0 + floor(params.sparkleClock * 3.0) * params.shimmerSpeed);
  if (roll > mix(0.997, 0.962, params.glossiness) && lum > 0.12) {
    let hue = spectral(q.x * 0.012 + q.y * 0.009 + params.loopPhase * params.sparkleHueCycles);
    let colour = mix(vec3f(1.0, 0.98, 0.92), hue, params.rainbowSheen * 0.5);
    rgb = mix(rgb, colour, 0.85);
    light = mix(light, clamp(colour, vec3f(0.0), vec3f(1.0)), 0.85);
  }

  let pattern = params.bgPattern;
  if (pattern > 0.5 && pattern < 1.5) {
    let c = q / 3.5;
    let v = length(fract(c) - 0.5) * 2.0;
    if (v < (0.35 + lum * 0.30) * (0.5 + mid * 0.6)) {
      rgb = rgb + 0.05 + 0.10 * mid;
    }
  } else if (pattern > 1.5 && pattern < 2.5) {
    let g = fract(q / 4.0) * 4.0;
    if (g.x < 0.5 || g.y < 0.5) {
      rgb = mix(rgb, params.fg.rgb, 0.06 * lum);
    }
  } else if (pattern > 2.5) {
    if (fract((q.x - q.y) / 4.0) * 4.0 < 0.5 || fract((q.x + q.y) / 4.0) * 4.0 < 0.5) {
      rgb = mix(rgb, params.fg.rgb, 0.06 * lum);
    }
  }
  let m = clamp(srcAt(p).a, 0.0, 1.0);
  return Shaded(rgb, light, max(params.paperAlpha * m, m));
}

// The moves features at p: its colour and, when the moves need it, the
// edge strength from the four neighbours a (canvas) pixel away, through one
// read site.
fn features(p: vec2f) -> vec4f {
  var taps = movesTaps(params.needsEdge);
  for (var k = 0u; k < opaque_count(taps.reads); k = k + 1u) {
    movesTake(&taps, k, srcAt(movesTapAt(p, params.resolution, 1.0, k)).rgb);
  }
  return movesTapsFeatures(taps);
}

@fragment
fn fs_crystal(@location(0) uv: vec2f) -> @location(0) vec4f {
  let res = params.resolution;
  let frag = floor(uv * res) + 0.5;
  var p = frag;
  if (movesShift(moves)) {
    let cs = max(params.cellSize, 1.0);
    for (var i = 0u; i < u32(max(params.loops, 0.0)); i = i + 1u) {
      let origin = vec2f(exact_div(p.x, cs), exact_div(p.y, cs));
      let o = floor(origin) * cs;
      p = frag - movesOffset(moves, features(o), vec2f(exact_div(o.x, max(res.x, 1.0)), exact_div(o.y, max(res.y, 1.0))),
                             params.cellSize, res);
    }
  }
  let s = shade(p);
  if (s.a <= 0.001) {
    return vec4f(0.0);
  }
  var colour = clamp(s.rgb, vec3f(0.0), vec3f(1.0));
  if (movesActive(moves)) {
    let lum = signalLuma(colour);
    let moved = movesSizeFactor(moves, features(p), lum, p / res);
    colour = clamp(colour + (moved - lum), vec3f(0.0), vec3f(1.0));
  }
  colour = colour + s.light * (max(params.emissiveGain, 0.0) - 1.0);
  return vec4f(max(colour, vec3f(0.0)), s.a);
}
