// Glitch: the frame cut into horizontal strips, each dealt a seeded number
// that paints the background, drags a channel split along segments or
// shifts the strip with a chromatic fringe, where a mask scored from the
// picture (grown by a padding) lets it land; a tone stage, three colour
// modes and a masked grain finish it, and two gains lift the light.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/signalNoise.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct GlitchParams {
  fg: vec4f,
  bg: vec4f,
  resolution: vec2f,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,
  density: f32,
  edgeBias: f32,
  stripHeight: f32,
  maxShift: f32,
  dragLength: f32,
  colorBoost: f32,
  grain: f32,
  seed: f32,
  maskThreshold: f32,
  maskPad: f32,
  overflow: f32,
  maskMode: f32,
  maskInvert: f32,
  emissiveGain: f32,
  glitchGain: f32,
  needsEdge: f32,
  pixelScale: f32,
  loops: vec4f,  // padding directions, colour channels
}

@group(0) @binding(0) var<uniform> params: GlitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;

fn texelAt(p: vec2f) -> vec4f {
  let q = clamp(round(p), vec2f(0.0), params.resolution - 1.0);
  return textureLoad(src, vec2i(q), 0);
}

fn raw(p: vec2f) -> vec3f {
  return texelAt(p).rgb;
}

fn toneOf() -> vec3f {
  return vec3f(params.brightness, params.contrast, params.gamma);
}

fn processed(c: vec3f) -> vec3f {
  let rawLum = max(signalLuma(c), 0.001);
  let adjLum = signalTone(rawLum, toneOf());
  var rgb = clamp(c * adjLum / rawLum, vec3f(0.0), vec3f(1.0));
  if (params.colorMode < 0.5) {
    rgb = mix(params.fg.rgb, params.bg.rgb, adjLum);
  } else if (params.colorMode > 1.5) {
    rgb = mix(rgb, params.fg.rgb, 0.32);
  }
  return rgb;
}

fn background() -> vec3f {
  let m = params.resolution - 1.0;
  return (raw(vec2f(0.0)) + raw(vec2f(m.x, 0.0)) + raw(vec2f(0.0, m.y)) + raw(m)) / 4.0;
}

fn noisePoint(p: vec2f) -> vec2f {
  if (params.pixelScale == 1.0) {
    return p;
  }
  return floor(p / params.pixelScale) + 0.5;
}

// The mask score of `c` (the texel at p); `bg` is background().
fn maskScore(p: vec2f, c: vec3f, bg: vec3f) -> f32 {
  let mode = i32(round(params.maskMode));
  var grad = vec2f(0.0);
  if (mode == 5) {
    let t = params.pixelScale;
    grad = vec2f(signalLuma(raw(p + vec2f(t, 0.0))) - signalLuma(raw(p - vec2f(t, 0.0))),
                 signalLuma(raw(p + vec2f(0.0, t))) - signalLuma(raw(p - vec2f(0.0, t))));
  }
  return signalMaskScore(mode, c, bg, grad);
}

fn maskAllows(p: vec2f, bg: vec3f) -> bool {
  return (maskScore(p, raw(p), bg) > params.maskThreshold) != (params.maskInvert > 0.5);
}

fn paddedMaskAllows(p: vec2f, centre: bool, bg: vec3f) -> bool {
  if (centre) {
    return true;
  }
  if (params.maskPad <= 0.0) {
    return false;
  }
  let pad = params.maskPad;
  let d = pad * 0.707;
  var dirs = array<vec2f, 8>(vec2f(pad, 0.0), vec2f(-pad, 0.0), vec2f(0.0, pad), vec2f(0.0, -pad),
                             vec2f(d, d), vec2f(-d, d), vec2f(d, -d), vec2f(-d, -d));
  let n = u32(params.loops.x);
  for (var i = 0u; i < n; i = i + 1u) {
    if (maskAllows(p + dirs[i & 7u], bg)) {
      return true;
    }
  }
  return false;
}

fn boost(rgb: vec3f, amount: f32) -> vec3f {
  let lum = signalLuma(rgb);
  return clamp(lum + (rgb - lum) * amount, vec3f(0.0), vec3f(1.0));
}

fn features(p: vec2f) -> vec4f {
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    let t = params.pixelScale;
    let g = vec2f(movesLuma(raw(p - vec2f(t, 0.0))) - movesLuma(raw(p + vec2f(t, 0.0))),
                  movesLuma(raw(p - vec2f(0.0, t))) - movesLuma(raw(p + vec2f(0.0, t))));
    edge = clamp(length(g) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(raw(p), edge);
}

struct Look {
  rgb: vec3f,
  touched: bool,
}

fn glitchColor(p: vec2f) -> Look {
  let density = clamp(params.density, 0.0, 1.0);
  let edgeBias = clamp(params.edgeBias, 0.0, 1.0);
  let overflow = clamp(params.overflow, 0.0, 1.0);
  let c = raw(p);
  var out = Look(processed(c), false);

  let bg = background();
  let score = maskScore(p, c, bg);
  let centre = (score > params.maskThreshold) != (params.maskInvert > 0.5);
  let seed = params.seed;

  // The strip's numbers are dealt only where the mask lets corruption land.
  if (paddedMaskAllows(p, centre, bg)) {
    let activity = mix(density * 0.5, density, score * edgeBias + (1.0 - edgeBias) * 0.5);
    let sh = params.stripHeight;
    let strip = floorReciprocalDivideBy(p.y, sh, 1.0 / sh);
    let r2 = signalHash(strip * 0.13, 7.0, seed);
    if (r2 < activity * 0.14) {
      out = Look(processed(bg), true);
    } else if (r2 < activity * 0.85) {
      let drag = r2 < activity * 0.55;
      var reads = vec3f(0.0);
      if (drag) {
        let dl = params.dragLength;
        let seg = floorReciprocalDivideBy(p.x, dl, 1.0 / dl);
        let segR = signalHash(seg * 0.05, strip * 0.13, seed);
        let srcX = p.x + (segR - 0.5) * params.maxShift * 4.0;
        let q = noisePoint(p);
        for (var k = 0u; k < u32(params.loops.y); k = k + 1u) {
          reads[k & 3u] = srcX + (signalHash(q.x, q.y, seed + f32(k) + 1.0) - 0.5) * params.maxShift * 2.0;
        }
      } else {
        let r3 = signalHash(strip * 0.21, 13.0, seed);
        let r4 = signalHash(strip * 0.31, 23.0, seed);
        let shift = (r3 - 0.5) * params.maxShift * 2.0;
        let chroma = (r4 - 0.5) * params.maxShift * 0.55;
        let x = p.x - shift;
        reads = vec3f(x - chroma, x, x + chroma);
      }
      var allowed = overflow > 0.0;
      var split = vec3f(0.0);
      for (var k = 0u; k < u32(params.loops.y); k = k + 1u) {
        let at = vec2f(reads[k & 3u], p.y);
        if (!allowed) {
          allowed = maskAllows(at, bg);
        }
        split[k & 3u] = processed(raw(at))[k & 3u];
      }
      if (allowed) {
        out = Look(select(split, boost(split, params.colorBoost), drag), true);
      }
    }
  }

  if (params.grain > 0.0 && centre) {
    let q = noisePoint(p);
    let n = (signalHash(q.x, q.y, seed + 41.0) - 0.5) * params.grain * 60.0 / 255.0;
    out.rgb = clamp(out.rgb + n, vec3f(0.0), vec3f(1.0));
  }
  return out;
}

fn sampleLook(p: vec2f) -> vec4f {
  let res = params.resolution;
  let movesOn = movesActive(moves);
  var at = p;
  if (movesOn) {
    let n = vec2f(reciprocalDivide(p.x, max(res.x, 1.0)), reciprocalDivide(p.y, max(res.y, 1.0)));
    at = p - movesOffset(moves, features(p), n, params.stripHeight, res);
  }
  let look = glitchColor(at);
  var rgb = look.rgb;
  if (movesOn) {
    let lum = signalLuma(rgb);
    let n = vec2f(reciprocalDivide(at.x, max(res.x, 1.0)), reciprocalDivide(at.y, max(res.y, 1.0)));
    rgb = clamp(rgb + (movesSizeFactor(moves, features(at), lum, n) - lum), vec3f(0.0), vec3f(1.0));
  }
  let alpha = texelAt(at).a;
  let tone = clamp(signalLuma(rgb), 0.0, 1.0);
  var gain = mix(1.0, max(params.emissiveGain, 0.0), tone);
  if (look.touched) {
    gain = gain * mix(1.0, max(params.glitchGain, 0.0), tone);
  }
  return vec4f(rgb * gain, alpha);
}

@fragment
fn fs_glitch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let s = params.pixelScale;
  var n = 1u;
  if (!(s >= 1.0)) {
    n = u32(clamp(ceil(1.0 / s), 1.0, 4.0));
  }
  var sum = vec4f(0.0);
  for (var j = 0u; j < n; j = j + 1u) {
    for (var i = 0u; i < n; i = i + 1u) {
      sum = sum + sampleLook(frag.xy + (vec2f(f32(i), f32(j)) + 0.5) / f32(n) - 0.5);
    }
  }
  return sum / f32(n * n);
}
