// Ribbon scan: the picture cut into vertical columns, each slid up or down
// by its own amount and wrapped at the frame's edges, shaded like a
// cylinder, strung with scrolling capsule beads, snapped to a three-tone
// palette and run through a tone curve. A placement mask chooses where
// ribbons appear; elsewhere the page shows.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/signalNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct RibbonParams {
  bg: vec4f,
  resolution: vec2f,
  pixelScale: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  transparent: f32,
  colWidth: f32,
  shading: f32,
  shiftAmount: f32,
  shiftMode: f32,
  shiftFreq: f32,
  capsuleDensity: f32,
  capsuleWidth: f32,
  capsuleHeight: f32,
  colorTheme: f32,
  colorThreshold: f32,
  animated: f32,
  animateSpeed: f32,
  maskMode: f32,
  maskThreshold: f32,
  maskInvert: f32,
  emissiveGain: f32,
  waveAngle: f32,
  noiseAngleA: f32,
  noiseAngleB: f32,
  noiseAngleC: f32,
  randomTickTerm: f32,
  beadOffset: f32,
  needsEdge: f32,
}

@group(0) @binding(0) var<uniform> params: RibbonParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var picture: texture_2d<f32>;

fn srcSize() -> vec2f {
  return vec2f(textureDimensions(src));
}

// The source texel at whole coordinate t, clamped to the texture.
fn loadWhole(t: vec2f) -> vec4f {
  return textureLoad(src, vec2i(wholeToU32x2(clamp(t, vec2f(0.0), srcSize() - 1.0))), 0);
}

// The source under raster point p.
fn readSource(p: vec2f) -> vec4f {
  let size = srcSize();
  if (all(size == params.resolution)) {
    return loadWhole(round(p));
  }
  let q = round(p * (size / params.resolution) * 1024.0) / 1024.0;
  return loadWhole(round(q));
}

fn hash(x: f32, y: f32, seed: f32) -> f32 {
  return signalHash(x, y, trunc(seed * 65536.0) / 65536.0);
}

fn wrapTo(v: f32, l: f32) -> f32 {
  return exact_fma(-floor(v / l), l, v);
}

fn toneOf() -> vec3f {
  return vec3f(params.brightness, params.contrast, params.gamma);
}

fn features(p: vec2f) -> vec4f {
  let at = clamp(p, vec2f(0.0), params.resolution - 1.0);
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    let t = params.pixelScale;
    let g = vec2f(movesLuma(readSource(at - vec2f(t, 0.0)).rgb) - movesLuma(readSource(at + vec2f(t, 0.0)).rgb),
                  movesLuma(readSource(at - vec2f(0.0, t)).rgb) - movesLuma(readSource(at + vec2f(0.0, t)).rgb));
    edge = clamp(length(g) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(readSource(at).rgb, edge);
}

fn columnShift(col: f32, centreX: f32) -> f32 {
  let mode = signalCode(params.shiftMode);
  let a = params.shiftAmount;
  let f = params.shiftFreq;
  if (mode == 1.0) {
    return sin(col * f * 5.0 + params.waveAngle) * a;
  }
  if (mode == 2.0) {
    let rows = srcSize().y;
    let k = srcSize() / params.resolution;
    var sum = 0.0;
    for (var i = 0u; i < 10u; i = i + 1u) {
      let y = clamp(round(f32(i) / 9.0 * (rows - 1.0)), 0.0, rows - 1.0);
      sum = sum + signalLuma(readSource(vec2f(centreX, y / k.y)).rgb);
    }
    return (sum / 10.0 - 0.5) * 2.0 * a;
  }
  if (mode == 3.0) {
    return (hash(col + params.randomTickTerm, 13.0, 7.0) - 0.5) * 2.0 * a;
  }
  return (sin(col * f * 3.0 + params.noiseAngleA) * 0.6 + sin(col * f * 7.1 - params.noiseAngleB) * 0.3 +
          sin(col * f * 13.7 + params.noiseAngleC) * 0.1) * a;
}

fn capsuleDistance(pt: vec2f, centre: vec2f, r: f32, halfSeg: f32) -> f32 {
  var q = pt - centre;
  q.y = q.y - clamp(q.y, -halfSeg, halfSeg);
  return length(q) - r;
}

fn tritone(rgb: vec3f) -> vec3f {
  let theme = signalCode(params.colorTheme);
  if (theme == 0.0) {
    return rgb;
  }
  var dark = vec3f(18.0, 18.0, 18.0) / 255.0;
  var mid = vec3f(0.0, 255.0, 0.0) / 255.0;
  var light = vec3f(1.0);
  if (theme == 2.0) {
    mid = vec3f(128.0, 128.0, 128.0) / 255.0;
  } else if (theme == 3.0) {
    dark = vec3f(26.0, 15.0, 43.0) / 255.0;
    mid = vec3f(255.0, 0.0, 85.0) / 255.0;
    light = vec3f(0.0, 240.0, 255.0) / 255.0;
  } else if (theme == 4.0) {
    dark = vec3f(12.0, 6.0, 0.0) / 255.0;
    mid = vec3f(255.0, 176.0, 0.0) / 255.0;
    light = vec3f(255.0, 243.0, 209.0) / 255.0;
  }
  let shadowCut = clamp(0.7 * params.colorThreshold, 0.05, 0.9);
  let highlightCut = clamp(1.3 * params.colorThreshold, shadowCut + 0.05, 0.95);
  let lum = signalLuma(rgb);
  if (lum < shadowCut) {
    return dark;
  }
  if (lum < highlightCut) {
    return mid;
  }
  return light;
}

fn ribbonMark(x: vec2f) -> vec4f {
  let s = params.pixelScale;
  let res = params.resolution;
  let W = res.x;
  let H = res.y;
  let cw = params.colWidth;
  let frag = (floor(x / s) + 0.5) * s;
  let sharpDraw = any(srcSize() != res) && s > 1.0;

  var p = frag;
  if (movesShift(moves)) {
    let q = vec2f(max(cw, 1.0), max(H, 1.0));
    for (var i = 0u; i < 2u; i = i + 1u) {
      let origin = floor(p / q) * q;
      p = frag - movesOffset(moves, features(origin), origin / max(res, vec2f(1.0)), cw, res);
    }
  }
  let drawP = select(p, x + (p - frag), sharpDraw);

  let col = floor(p.x / cw);
  let startX = col * cw;
  let w = max(s, min(cw, W - startX));
  let localX = p.x - startX;
  let centreX = min(W - 1.0, startX + 0.5 * w);

  var matte = 0.0;
  if (sharpDraw) {
    let size = srcSize();
    let q = drawP * (size / res) - 0.5;
    let b = floor(q);
    let f = q - b;
    let a00 = loadWhole(b).a;
    let a10 = loadWhole(b + vec2f(1.0, 0.0)).a;
    let a01 = loadWhole(b + vec2f(0.0, 1.0)).a;
    let a11 = loadWhole(b + vec2f(1.0, 1.0)).a;
    matte = clamp(mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y), 0.0, 1.0);
  } else {
    matte = clamp(readSource(p).a, 0.0, 1.0);
  }
  let transparent = params.transparent > 0.5;
  var base = vec4f(params.bg.rgb, clamp(params.bg.a, 0.0, 1.0) * matte);
  if (transparent) {
    base = vec4f(0.0);
  }

  if (signalCode(params.maskMode) != -1.0) {
    let mode = i32(round(params.maskMode));
    let at = vec2f(centreX, p.y);
    let c = readSource(at).rgb;
    var grad = vec2f(0.0);
    if (mode == 5) {
      grad = vec2f(signalLuma(readSource(at + vec2f(s, 0.0)).rgb) - signalLuma(readSource(at - vec2f(s, 0.0)).rgb),
                   signalLuma(readSource(at + vec2f(0.0, s)).rgb) - signalLuma(readSource(at - vec2f(0.0, s)).rgb));
    }
    let inside = (signalMaskScore(mode, c, params.bg.rgb, grad) > params.maskThreshold) != (params.maskInvert > 0.5);
    if (!inside) {
      if (base.a <= 0.0) {
        return vec4f(0.0);
      }
      return vec4f(signalTone3(base.rgb, toneOf()), base.a);
    }
  }

  let steps = round(columnShift(col, centreX) / s);
  let srcY = wrapTo(exact_fma(-steps, s, p.y), H);
  let drawY = wrapTo(exact_fma(-steps, s, drawP.y), H);

  var ribbon = vec4f(0.0);
  if (all(textureDimensions(picture) == textureDimensions(src))) {
    ribbon = readSource(vec2f(p.x, srcY));
  } else {
    let m = vec2f(textureDimensions(picture)) - 1.0;
    ribbon = textureLoad(picture, vec2i(wholeTexels(vec2f(drawP.x, drawY), m)), 0);
  }
  var rgb = ribbon.rgb;
  var alpha = ribbon.a;

  let sh = clamp(params.shading, 0.0, 1.0);
  if (sh > 0.01) {
    let t = clamp(localX / w, 0.0, 1.0);
    var stop = 0.0;
    var stopA = 0.0;
    if (t < 0.22) {
      stop = mix(0.0, 1.0, t / 0.22);
      stopA = mix(1.1 * sh, 0.95 * sh, t / 0.22);
    } else if (t < 0.42) {
      stop = 1.0;
      stopA = mix(0.95 * sh, 0.0, (t - 0.22) / 0.20);
    } else if (t >= 0.75) {
      stopA = mix(0.0, 1.3 * sh, (t - 0.75) / 0.25);
    }
    rgb = mix(rgb, vec3f(stop), clamp(stopA, 0.0, 1.0));
    let divider = 1.0 - smoothstep(0.0, s, abs(localX - (w - 0.5 * s)));
    rgb = mix(rgb, vec3f(0.0), divider * sh * 0.55);
  }

  let density = clamp(params.capsuleDensity, 0.0, 1.0);
  if (alpha > 0.001 && density > 0.01) {
    let spacing = max(30.0, 250.0 - 220.0 * density) * s;
    let stagger = hash(col, 47.0, 9.0) * spacing;
    let index0 = floor((p.y - params.beadOffset - stagger) / spacing);
    let step = select(0.0, 1.0, params.beadOffset >= 0.5 * spacing);
    let r = max(0.5, 0.5 * params.capsuleWidth);
    let halfSeg = max(0.0, 0.5 * params.capsuleHeight - r);
    for (var k = -1.0; k <= 1.0; k = k + 1.0) {
      let index = index0 + k;
      let centre = vec2f(0.5 * w, wrapTo(index * spacing + params.beadOffset + stagger, H));
      let d = capsuleDistance(vec2f(localX, p.y), centre, r, halfSeg);
      let fillA = 1.0 - smoothstep(-0.75 * s, 0.25 * s, d);
      var strokeA = 0.0;
      if (abs(d) <= 1.75 * s) {
        strokeA = 1.0 - smoothstep(0.75 * s, 1.75 * s, abs(d));
      }
      // Off the bead both mixes below take none of its shade, and with a NaN
      // weight they give NaN whichever shade it is: the hash is only worked
      // out on the bead.
      var dark = false;
      if (fillA > 0.0 || strokeA > 0.0) {
        dark = hash(col, index + step, 53.0) > 0.5;
      }
      rgb = mix(rgb, vec3f(select(1.0, 0.0, dark)), fillA);
      alpha = max(alpha, fillA);
      rgb = mix(rgb, vec3f(select(0.0, 1.0, dark)), strokeA);
      alpha = max(alpha, strokeA);
    }
  }

  rgb = tritone(rgb);
  if (movesActive(moves)) {
    let lum = signalLuma(rgb);
    let moved = movesSizeFactor(moves, features(p), lum, p / res);
    rgb = clamp(rgb + (moved - lum), vec3f(0.0), vec3f(1.0));
  }

  let coverage = clamp(alpha, 0.0, 1.0);
  if (!transparent) {
    rgb = mix(base.rgb, rgb, alpha);
    alpha = max(alpha, base.a);
  }
  if (alpha <= 0.0) {
    return vec4f(rgb, alpha);
  }
  let toned = signalTone3(rgb, toneOf());
  let ink = toned * coverage;
  let lift = (max(params.emissiveGain, 0.0) - 1.0) * signalLuma(ink);
  return vec4f(max(toned + ink * lift, vec3f(0.0)), alpha);
}

@fragment
fn fs_ribbonScan(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return ribbonMark(frag.xy);
}

@fragment
fn fs_ribbonScan_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = wholeToU32(clamp(ceil(1.0 / params.pixelScale), 1.0, 4.0));
  var sum = vec4f(0.0);
  for (var j = 0u; j < n; j = j + 1u) {
    for (var i = 0u; i < n; i = i + 1u) {
      sum = sum + ribbonMark(frag.xy + (vec2f(f32(i), f32(j)) + 0.5) / f32(n) - 0.5);
    }
  }
  return sum / f32(n * n);
}
