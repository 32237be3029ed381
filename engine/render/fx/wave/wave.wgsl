// Wave lines: the frame split into equal rows, one sine wave along each,
// swinging off its row as far as the tone under the row is dark. Travel,
// field and sound moves ride the row; an optional halo lies beside each line.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/rasterField.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct WaveParams {
  fg: vec4f,            // line colour, linear
  bg: vec4f,            // paper, linear; a = paper opacity
  resolution: vec2f,    // output size in pixels
  pixelScale: f32,
  lineCount: f32,
  amplitude: f32,       // output pixels
  frequency: f32,
  lineWidth: f32,       // output pixels
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,       // 0 mono, 1 original, 2 multi
  travel: f32,          // radians
  emissiveGain: f32,
  inkGlow: f32,
  needsEdge: f32,
  rowReach: f32,        // 1: rows either side whose line can reach a fragment
  warpSteps: f32,       // 2: steps of the moves' cell warp
}

@group(0) @binding(0) var<uniform> params: WaveParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

// The source at a document point d (a point divided by the pixel scale).
fn sampleDocument(d: vec2f) -> vec4f {
  let scale = params.pixelScale * f32(textureDimensions(src).x) / params.resolution.x;
  return documentSample(src, round(d), scale);
}

fn sampleAt(p: vec2f) -> vec4f {
  return sampleDocument(residualDivide2(p, vec2f(params.pixelScale)));
}

fn toneValue(l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(params.gamma, 0.0001));
  v = (v - 0.5) * (1.0 + params.contrast / 100.0) + 0.5 + params.brightness / 100.0;
  return clamp(v, 0.0, 1.0);
}

fn waveLuma(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.2126, 0.7152, 0.0722));
}

fn featuresAt(p: vec2f) -> vec4f {
  var edge = 0.0;
  let ps = params.pixelScale;
  if (params.needsEdge > 0.5) {
    let left = movesLuma(sampleAt(p - vec2f(ps, 0.0)).rgb);
    let right = movesLuma(sampleAt(p + vec2f(ps, 0.0)).rgb);
    let top = movesLuma(sampleAt(p - vec2f(0.0, ps)).rgb);
    let bottom = movesLuma(sampleAt(p + vec2f(0.0, ps)).rgb);
    edge = clamp(length(vec2f(left - right, top - bottom)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(sampleAt(p).rgb, edge);
}

fn cellOrigin(p: vec2f, quant: vec2f) -> vec2f {
  let q = max(quant, vec2f(1.0));
  return floor(residualDivide2(p, q)) * q;
}

fn offsetAt(origin: vec2f, cellHeight: f32, size: vec2f) -> vec2f {
  return movesOffset(moves, featuresAt(origin), origin / max(size, vec2f(1.0)), cellHeight, size);
}

fn previewMarkAt(p: vec2f) -> vec4f {
  let ps = params.pixelScale;
  let dim = params.resolution;
  let count = max(8.0, round(params.lineCount));
  let lw = max(0.2 * ps, params.lineWidth);
  let rowH = residualDivide2(dim, vec2f(count)).y;
  let quantum = vec2f(dim.x, rowH);

  let canvasStep = dim.x / f32(textureDimensions(src).x);
  var look = vec2f(0.0);
  if (canvasStep > 1.0) {
    look = (floor(residualDivide2(p, vec2f(canvasStep))) + 0.5) * canvasStep - p;
  }

  let movesOn = movesActive(moves);
  var wp = p;
  if (movesOn) {
    var at = p;
    let steps = u32(params.warpSteps);
    for (var i = 0u; i < steps; i = i + 1u) {
      at = p - offsetAt(cellOrigin(at, quantum), rowH, dim);
    }
    wp = at;
  }
  let row = clamp(floor(residualDivide2(wp, vec2f(rowH)).y), 0.0, count - 1.0);
  // What every row's line shares: the read column and the phase along x.
  let readX = residualDivide(wp.x + look.x, ps);
  let source = sampleDocument(vec2f(readX, residualDivide(wp.y + look.y, ps)));
  let phaseX = exact_fma(exact_fma(residualDivide(wp.x, ps), 0.015, 0.0), params.frequency, 0.0);

  var aw = lw;
  if (movesOn) {
    aw = lw * clamp(movesSizeFactor(moves, featuresAt(wp + look), 0.625, wp / max(dim, vec2f(1.0))) * 1.6, 0.05, 2.2);
  }
  let haloSpread = max(params.inkGlow, 0.0) * rowH * 0.5;
  let fieldOn = FIELD_ON && (field.f0.x > 0.5 || field.f3.x > 0.001);
  var nx = 0.0;
  if (fieldOn) {
    nx = residualDivide(wp.x, max(dim.x, 1.0));
  }

  var ink = 0.0;
  var lineAlpha = 0.0;
  var halo = 0.0;
  var inkShade = 0.0;
  let reach = i32(wholeToU32(params.rowReach));
  for (var d = -reach; d <= reach; d = d + 1) {
    let r = clamp(row + f32(d), 0.0, count - 1.0);
    let baseY = (r + 0.5) * rowH;
    let rowSrc = sampleDocument(vec2f(readX, residualDivide(baseY, ps)));
    let lum = toneValue(waveLuma(rowSrc.rgb));
    let phase = phaseX + exact_fma(r, 0.8, 0.0) + params.travel;
    let swing = sin(phase);
    var yLine = baseY + swing * params.amplitude * (1.0 - lum);
    var gap = vec2f(1.0);
    var shade = lum;
    if (fieldOn) {
      let ny = residualDivide2(vec2f(baseY), max(dim, vec2f(1.0))).y;
      let pumped = fieldPump(field, lum, 0.0);
      let fv = rasterFieldAt(field, nx, ny, field.f1.x, pumped);
      var fieldLum = pumped;
      if (field.f0.x > 0.5) {
        fieldLum = fieldBlendUnit(field, pumped, fv);
      }
      yLine = baseY + swing * params.amplitude * (1.0 - fieldLum);
      shade = select(pumped, fv, field.f0.y > 0.5 && field.f0.y < 1.5);
      gap = fieldGapFactors(field, fv);
    }
    let dist = abs(wp.y - yLine);
    if (gap.x > 0.9999 && gap.y > 0.9999) {
      if (dist < 0.9 * aw) {
        let lineInk = 1.0 - smoothstep(0.35 * aw, 0.9 * aw, dist);
        if (lineInk > ink) {
          inkShade = shade;
        }
        ink = max(ink, lineInk);
        lineAlpha = max(lineAlpha, lineInk * rowSrc.a);
      }
      if (haloSpread > 0.0) {
        let outside = max(dist - 0.45 * aw, 0.0);
        halo = max(halo, exp(-outside / haloSpread) * clamp(rowSrc.a, 0.0, 1.0));
      }
    } else {
      let gw = max(0.05 * ps, aw * gap.y);
      if (dist < 0.9 * gw) {
        let lineInk = (1.0 - smoothstep(0.35 * gw, 0.9 * gw, dist)) * gap.x;
        if (lineInk > ink) {
          inkShade = shade;
        }
        ink = max(ink, lineInk);
        lineAlpha = max(lineAlpha, lineInk * rowSrc.a);
      }
      if (haloSpread > 0.0) {
        let outside = max(dist - 0.45 * gw, 0.0);
        halo = max(halo, exp(-outside / haloSpread) * clamp(rowSrc.a, 0.0, 1.0) * gap.x);
      }
    }
  }

  var colour = params.fg.rgb;
  if (params.colorMode > 1.5) {
    colour = mix(source.rgb, params.fg.rgb, 0.45);
  } else if (params.colorMode > 0.5) {
    colour = source.rgb;
  }
  if (field.f3.w > 0.5 && fieldActive(field)) {
    colour = fieldPaletteColor(field, inkShade, 0.0);
  }
  let lit = colour * max(params.emissiveGain, 0.0);
  let coverage = clamp(ink, 0.0, 1.0);
  let rgb = mix(params.bg.rgb, lit, coverage) + lit * max(params.inkGlow, 0.0) * halo * (1.0 - coverage);
  let alpha = max(params.bg.a * clamp(source.a, 0.0, 1.0), lineAlpha * source.a);
  return vec4f(rgb, alpha);
}

@fragment
fn fs_wave(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let ps = params.pixelScale;
  let whole = ps >= 1.0;
  let ratio = 1.0 / ps;
  var n = 1u;
  if (!whole) {
    n = u32(clamp(ceil(ratio), 1.0, 4.0));
  }
  let aligned = abs(ratio - f32(n)) < 0.0001;
  let taps = select(4u, 1u, whole || aligned);
  let size = residualDivide2(params.resolution, vec2f(ps));
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n * taps; k = k + 1u) {
    let s = k / taps;
    let t = k % taps;
    let offset = (vec2f(f32(s % n), f32(s / n)) + 0.5) / f32(n) - 0.5;
    let at = select(frag.xy + offset, frag.xy, whole);
    var point = at;
    var weight = 1.0;
    if (taps == 4u) {
      let q = residualDivide2(at, vec2f(ps)) - 0.5;
      let lo = floor(q);
      let f = fract(q);
      let corner = vec2f(f32(t % 2u), f32(t / 2u));
      point = (clamp(lo + corner, vec2f(0.0), size - 1.0) + 0.5) * ps;
      weight = mix(1.0 - f.x, f.x, corner.x) * mix(1.0 - f.y, f.y, corner.y);
    }
    sum = sum + previewMarkAt(point) * weight;
  }
  return sum / f32(n * n);
}
