// Glitch grid, the look both programs share: the picture as a lattice of
// square cells, each reduced to a five-tap average whose toned luminance
// picks a glyph (a block, stripes, a corner triangle or a crossed frame)
// drawn as an analytic shape in a theme's ink over the paper; rows jump
// sideways on loop clocks, a mask and a density gate pick the cells, and
// the field motion can carve through the glyph choice. Reads of the source
// at a raster point p go to texel p / d, d being 1 for a source of the
// output's size and the pixel scale for the document canvas.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/signalNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct GlitchGridParams {
  resolution: vec2f,
  clock: vec2f,   // loop phase, needs edge
  grid0: vec4f,   // cell size, stroke width, spacing, density
  grid1: vec4f,   // glitch amount, vibrancy, pattern, theme
  grid2: vec4f,   // invert, transparent, emissive gain, pixel scale
  mask0: vec4f,   // mask code, threshold, invert, cell size in canvas pixels
  tone: vec4f,    // brightness, contrast, gamma
  fg: vec4f,
  bg: vec4f,      // w: paper opacity
  motion: vec4f,  // row shear angles A and B, spike row coordinate, glyph deal offset
}

@group(0) @binding(0) var<uniform> params: GlitchGridParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn srcSize() -> vec2f {
  return vec2f(textureDimensions(src));
}

fn texel(q: vec2f) -> vec4f {
  return textureLoad(src, vec2i(wholeToU32x2(clamp(round(q), vec2f(0.0), srcSize() - 1.0))), 0);
}

// The source under raster point p.
fn readAt(p: vec2f, d: f32) -> vec4f {
  return texel(p / d);
}

fn features(p: vec2f, d: f32) -> vec4f {
  var edge = 0.0;
  if (params.clock.y > 0.5) {
    let g = vec2f(movesLuma(readAt(p - vec2f(d, 0.0), d).rgb) - movesLuma(readAt(p + vec2f(d, 0.0), d).rgb),
                  movesLuma(readAt(p - vec2f(0.0, d), d).rgb) - movesLuma(readAt(p + vec2f(0.0, d), d).rgb));
    edge = clamp(length(g) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(readAt(p, d).rgb, edge);
}

fn rowShift(row: f32, c: f32, unit: f32) -> f32 {
  let g = clamp(params.grid1.x, 0.0, 1.0);
  if (g <= 0.0) {
    return 0.0;
  }
  let val = sin(row * 0.45 + params.motion.x) * cos(row * 0.12 - params.motion.y);
  if (signalHash(row, 87.2, 5.0) < 0.5 * g) {
    return round((signalHash(row, params.motion.z, 3.0) - 0.5) * c * 4.0 / unit) * unit;
  }
  if (signalHash(row, 12.3, 11.0) < 0.15 * g) {
    return round(val * c * 1.5 / unit) * unit;
  }
  return 0.0;
}

// Five alpha-weighted taps of the cell of size c whose corner is `origin`,
// in source texels: (rgb, alpha).
fn cellColour(origin: vec2f, c: f32) -> vec4f {
  let q = c / 4.0;
  var taps = array<vec2f, 5>(vec2f(c / 2.0, c / 2.0), vec2f(q, q), vec2f(c - q, q), vec2f(q, c - q), vec2f(c - q, c - q));
  var rgb = vec3f(0.0);
  var a = 0.0;
  for (var i = 0u; i < 5u; i = i + 1u) {
    let t = texel(origin + taps[i]);
    rgb = rgb + t.rgb * t.a;
    a = a + t.a;
  }
  return vec4f(rgb / max(0.001, a), 0.2 * a);
}

fn maskAllows(at: vec2f, step: f32) -> bool {
  if (signalCode(params.mask0.x) == -1.0) {
    return true;
  }
  let mode = i32(round(params.mask0.x));
  let c = texel(at).rgb;
  var grad = vec2f(0.0);
  if (mode == 5) {
    grad = vec2f(signalLuma(texel(at + vec2f(step, 0.0)).rgb) - signalLuma(texel(at - vec2f(step, 0.0)).rgb),
                 signalLuma(texel(at + vec2f(0.0, step)).rgb) - signalLuma(texel(at - vec2f(0.0, step)).rgb));
  }
  return (signalMaskScore(mode, c, params.bg.rgb, grad) > params.mask0.y) != (params.mask0.z > 0.5);
}

fn glyphOf(col: f32, row: f32, v: f32) -> i32 {
  let pattern = signalCode(params.grid1.z);
  if (pattern == 1.0) {
    return 3 + ((i32(col) + 5 * i32(row)) & 3);
  }
  if (pattern == 2.0) {
    return 1 + ((i32(col) + i32(row)) & 1);
  }
  if (pattern == 3.0) {
    return 0;
  }
  // The floor of the remainder: a whole number, below 10 in size but for
  // huge operands, or NaN.
  let k = wholeToI32Small(floor((19.0 * col + 37.0 * row + params.motion.w) % 10.0));
  if (v > 0.82) {
    return 0;
  }
  if (v > 0.6) {
    if (k < 4) {
      return 0;
    }
    if (k < 7) {
      return 7;
    }
    return 1 + (k & 1);
  }
  if (v > 0.35) {
    return 3 + (k & 3);
  }
  return select(2, 1, k < 5);
}

fn correctedQuotient(m: f32, den: f32) -> f32 {
  let q = m / den;
  return q + exact_fma(-q, den, m) / den;
}

fn insideTriangle(p: vec2f, a: vec2f, b: vec2f, c: vec2f) -> bool {
  let ac = c - a;
  let ab = b - a;
  let ap = p - a;
  let den = ac.x * ab.y - ab.x * ac.y;
  if (abs(den) < 0.0001) {
    return false;
  }
  let u = correctedQuotient(ap.x * ab.y - ab.x * ap.y, den);
  let w = correctedQuotient(ac.x * ap.y - ap.x * ac.y, den);
  return u >= 0.0 && w >= 0.0 && u + w <= 1.0;
}

fn coverage(glyph: i32, p: vec2f, minP: vec2f, markW: f32, drawSize: f32) -> f32 {
  let s = params.grid2.w;
  let maxP = minP + markW;
  let stroke = max(0.5 * s, params.grid0.y);
  let soft = 0.65 * s;
  let inBox = all(p >= minP) && all(p <= maxP);
  if (glyph == 0) {
    return select(0.0, 1.0, inBox);
  }
  if (glyph == 1 || glyph == 2) {
    if (!inBox) {
      return 0.0;
    }
    let lines = select(3.0, 4.0, drawSize >= 16.0 * s);
    let along = select((p.y - minP.y) / markW, (p.x - minP.x) / markW, glyph == 1);
    let pos = clamp(along, 0.0, 1.0) * (lines - 1.0);
    let d = abs(pos - round(pos)) * markW / max(1.0, lines - 1.0);
    return 1.0 - smoothstep(stroke / 2.0, stroke / 2.0 + soft, d);
  }
  if (glyph >= 3 && glyph <= 6) {
    var a = minP;
    var b = vec2f(maxP.x, minP.y);
    var c = vec2f(minP.x, maxP.y);
    if (glyph == 4) {
      a = maxP;
      b = vec2f(minP.x, maxP.y);
      c = vec2f(maxP.x, minP.y);
    } else if (glyph == 5) {
      a = vec2f(maxP.x, minP.y);
      b = minP;
      c = maxP;
    } else if (glyph == 6) {
      a = vec2f(minP.x, maxP.y);
      b = maxP;
      c = minP;
    }
    return select(0.0, 1.0, insideTriangle(p, a, b, c));
  }
  let centre = (minP + maxP) * 0.5;
  let h = vec2f(markW * 0.5);
  let q = abs(p - centre);
  let dx = abs(q.x - h.x);
  let dy = abs(q.y - h.y);
  var outline = length(max(q - h, vec2f(0.0)));
  if ((q.x <= h.x && dy < dx) || (q.y <= h.y && dx <= dy)) {
    outline = min(dx, dy);
  }
  let vertical = length(vec2f(q.x, max(q.y - h.y, 0.0)));
  let horizontal = length(vec2f(max(q.x - h.x, 0.0), q.y));
  let d = min(outline, min(vertical, horizontal));
  return 1.0 - smoothstep(stroke / 2.0, stroke / 2.0 + soft, d);
}

fn hueOf(c: vec3f) -> f32 {
  let mx = max(c.r, max(c.g, c.b));
  let mn = min(c.r, min(c.g, c.b));
  let d = mx - mn;
  if (d < 0.0001) {
    return 0.0;
  }
  var h = 0.0;
  if (mx == c.r) {
    h = 60.0 * (((c.g - c.b) / d) % 6.0);
  } else if (mx == c.g) {
    h = 60.0 * ((c.b - c.r) / d + 2.0);
  } else {
    h = 60.0 * ((c.r - c.g) / d + 4.0);
  }
  return select(h, h + 360.0, h < 0.0);
}

fn hsvToRgb(h: f32, s: f32, v: f32) -> vec3f {
  let c = v * s;
  let hp = h / 60.0;
  let x = c * (1.0 - abs(hp % 2.0 - 1.0));
  var rgb = vec3f(c, 0.0, x);
  if (hp < 1.0) {
    rgb = vec3f(c, x, 0.0);
  } else if (hp < 2.0) {
    rgb = vec3f(x, c, 0.0);
  } else if (hp < 3.0) {
    rgb = vec3f(0.0, c, x);
  } else if (hp < 4.0) {
    rgb = vec3f(0.0, x, c);
  } else if (hp < 5.0) {
    rgb = vec3f(x, 0.0, c);
  }
  return rgb + (v - c);
}

fn themeInk(c: vec3f) -> vec3f {
  let theme = signalCode(params.grid1.w);
  if (theme == 1.0) {
    return c;
  }
  if (theme == 3.0) {
    return params.fg.rgb;
  }
  let mx = max(c.r, max(c.g, c.b));
  let mn = min(c.r, min(c.g, c.b));
  let h = hueOf(c);
  if (theme == 2.0) {
    let s0 = select(0.0, (mx - mn) / mx, mx > 0.0001);
    let vib = params.grid1.y;
    return hsvToRgb(h, min(1.0, s0 * (1.0 + 1.5 * vib)), min(1.0, mx * (1.0 + 0.4 * vib)));
  }
  if (mx < 0.12) {
    return vec3f(5.0, 10.0, 5.0) / 255.0;
  }
  if (h >= 325.0 || h < 20.0) {
    return vec3f(255.0, 30.0, 160.0) / 255.0;
  }
  if (h < 55.0) {
    return vec3f(255.0, 221.0, 27.0) / 255.0;
  }
  if (h < 85.0) {
    return vec3f(220.0, 255.0, 10.0) / 255.0;
  }
  if (h < 165.0) {
    return vec3f(50.0, 255.0, 50.0) / 255.0;
  }
  if (h < 250.0) {
    return vec3f(10.0, 230.0, 255.0) / 255.0;
  }
  if (h < 300.0) {
    return vec3f(30.0, 80.0, 255.0) / 255.0;
  }
  return vec3f(240.0, 10.0, 255.0) / 255.0;
}

struct FieldLook {
  tone: f32,
  alpha: f32,
  scale: f32,
  shade: f32,
}

fn fieldLook(col: f32, row: f32, c: f32, v: f32) -> FieldLook {
  let on = field.f0.x > 0.5 || field.f1.y > 0.001 || field.f3.x > 0.001 || field.f3.w > 0.5 ||
           field.f2.z > 0.001 || field.f3.z > 0.001;
  if (!on) {
    return FieldLook(v, 1.0, 1.0, -1.0);
  }
  let nx = ((col + 0.5) * c) / max(1.0, params.resolution.x);
  let ny = ((row + 0.5) * c) / max(1.0, params.resolution.y);
  let pumped = fieldPump(field, v, params.clock.x);
  let f = fieldAt(field, nx, ny, field.f1.x, pumped);
  let tone = fieldBlendUnit(field, pumped, f);
  let gap = fieldGapFactors(field, f);
  let alpha = gap.x * fieldRevealFactors(field, nx, ny, tone, params.clock.x).x;
  var shade = -1.0;
  if (field.f3.w > 0.5) {
    shade = select(pumped, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  return FieldLook(tone, alpha, gap.y, shade);
}


// The raster point after the Shift moves, features read through divisor d.
fn shiftedPoint(f: vec2f, d: f32) -> vec2f {
  var p = f;
  if (movesShift(moves)) {
    let res = params.resolution;
    let c = params.grid0.x;
    let q = vec2f(max(c, 1.0));
    for (var i = 0u; i < 2u; i = i + 1u) {
      let o = floor(p / q) * q;
      p = f - movesOffset(moves, features(o, d), o / max(res, vec2f(1.0)), c, res);
    }
  }
  return p;
}

struct GridCell {
  col: f32,
  row: f32,
  origin: vec2f,  // where the cell is drawn, after the row's jump
  centre: vec2f,  // the centre of the cell's place before the jump
}

fn gridCell(p: vec2f) -> GridCell {
  let W = params.resolution.x;
  let c = params.grid0.x;
  let row = floor(p.y / c);
  let shift = rowShift(row, c, params.grid2.w);
  let col = floor(((p.x - shift + W) % W) / c);
  return GridCell(col, row, vec2f(exact_fma(col, c, shift + W) % W, row * c), vec2f(col * c, row * c) + c / 2.0);
}

// The mark of cell g at p, given the cell's average colour and mask vote.
fn cellMark(p: vec2f, d: f32, g: GridCell, cell: vec4f, allowed: bool) -> vec4f {
  let res = params.resolution;
  let c = params.grid0.x;
  let col = g.col;
  let row = g.row;
  let transparent = params.grid2.y > 0.5;
  var base = vec4f(params.bg.rgb, params.bg.a * clamp(cell.a, 0.0, 1.0));
  if (transparent) {
    base = vec4f(0.0);
  }
  if (!allowed) {
    return base;
  }
  if (signalHash(col * 13.0, row * 19.0, 7.0) > clamp(params.grid0.w, 0.0, 1.0) || cell.a < 10.0 / 255.0) {
    return base;
  }
  var v = signalTone(signalLuma(cell.rgb), params.tone.xyz);
  if (params.grid2.x > 0.5) {
    v = 1.0 - v;
  }
  let fl = fieldLook(col, row, c, v);
  v = fl.tone;
  if (fl.alpha <= 0.004 || fl.scale <= 0.004 || v < 0.08) {
    return base;
  }
  let spacing = params.grid0.z;
  let drawSize = max(0.0, c - spacing);
  if (drawSize <= 0.0) {
    return base;
  }
  let pad = select(0.0, spacing / 2.0, spacing > 0.0);
  let markW = drawSize * fl.scale;
  let inset = pad + (drawSize - markW) * 0.5;
  let minP = vec2f(exact_fma(1.0, g.origin.x, inset), exact_fma(row, c, inset));
  var alpha = coverage(glyphOf(col, row, v), p, minP, markW, drawSize) * fl.alpha;
  if (movesActive(moves)) {
    alpha = clamp(movesSizeFactor(moves, features(g.centre, d), alpha, g.centre / max(res, vec2f(1.0))), 0.0, 1.0);
  }
  var colour = themeInk(cell.rgb);
  if (fl.shade >= 0.0) {
    colour = fieldPaletteColor(field, fl.shade, params.clock.x);
  }
  let ink = colour * mix(1.0, max(params.grid2.z, 0.0), v);
  let cover = max(base.a, alpha * select(1.0, cell.a, transparent));
  if (transparent) {
    return vec4f(select(vec3f(0.0), ink, cover > 0.00001), cover);
  }
  return vec4f(mix(base.rgb, ink, alpha), cover);
}

// The footprint loop below pixel scale 1: n x n sub-samples per pixel,
// row by row.
fn fineSide() -> u32 {
  return wholeToU32(clamp(ceil(1.0 / params.grid2.w), 1.0, 4.0));
}

fn fineCount() -> u32 {
  let n = fineSide();
  return n * n;
}

fn fineAt(f: vec2f, k: u32) -> vec2f {
  let n = fineSide();
  return f + (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
}

// Marks are summed premultiplied when transparent.
fn fineAdd(sum: vec4f, m: vec4f) -> vec4f {
  return sum + select(m, vec4f(m.rgb * m.a, m.a), params.grid2.y > 0.5);
}

fn fineMean(sum: vec4f) -> vec4f {
  let nn = f32(fineCount());
  if (params.grid2.y > 0.5) {
    return vec4f(sum.rgb / max(sum.a, 0.00001), sum.a / nn);
  }
  return sum / nn;
}
