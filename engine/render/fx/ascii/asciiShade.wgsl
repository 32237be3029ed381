// Ascii, the shading of one cell, shared by the inverse and forward glyph
// paths so that they cannot drift apart: the cell's glyph (ramp, shape
// picks, field, structure strokes, boil), its ink, plate and presence.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/asciiFieldQuantise.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/ascii/asciiField.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

// A cell whose board hash is below this carries no idle mark (0.52 x 2^32).
const ASCII_IDLE_CUT: u32 = 2233382994u;

struct AsciiShade {
  color: vec3f,
  alpha: f32,
  glyph: u32,
  gapScale: f32,
  rot: f32,
  drop: f32,
  flip: f32,
  tone: f32,
  features: vec4f,
  plate: vec3f,
  skip: bool,
}


fn boardHash(x: u32, y: u32, step: u32) -> u32 {
  var h = (x * 0x27d4eb2du) ^ (y * 0x165667b1u) ^ (step * 0x9e3779b1u);
  h = (h ^ (h >> 15u)) * 0x85ebca6bu;
  h = h ^ (h >> 13u);
  h = h * 0xc2b2ae35u;
  return h ^ (h >> 16u);
}

fn asciiCellNoise(p: vec2f, seed: f32) -> f32 {
  let arg = exact_fma(p.x, 12.9898, exact_fma(p.y, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(reproducibleSin(arg) * 43758.5453);
}

fn asciiCellTexel(tex: texture_2d<f32>, a: AsciiParams, p: vec2i) -> vec4f {
  let last = vec2i(max(a.counts, vec2f(1.0))) - 1;
  return textureLoad(tex, clamp(p, vec2i(0), last), 0);
}

// The page under a cell: the background, or the cell's own colour.
fn asciiPlateOf(a: AsciiParams, cell: vec3f) -> vec3f {
  if (a.inks.y > 0.0) { return cell * a.inks.y; }
  return a.bg.rgb;
}

fn asciiSobelLuminance(tex: texture_2d<f32>, a: AsciiParams, p: vec2i) -> f32 {
  let c = asciiCellTexel(tex, a, p).rgb;
  return c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722;
}

fn asciiMax3(v: vec3f) -> f32 {
  return max(v.r, max(v.g, v.b));
}

fn asciiShadeCell(a: AsciiParams, fp: FieldParams, cellTex: texture_2d<f32>, nearTex: texture_2d<f32>,
                  farTex: texture_2d<f32>, shapeTex: texture_2d<f32>, index: vec2i) -> AsciiShade {
  var s: AsciiShade;
  let counts = max(a.counts, vec2f(1.0));
  let c = clamp(index, vec2i(0), vec2i(counts) - 1);
  let src = asciiCellTexel(cellTex, a, c);
  s.plate = asciiPlateOf(a, src.rgb);
  s.gapScale = 1.0;
  s.rot = 0.0;
  s.drop = 0.0;
  s.flip = 1.0;
  let srcLum = asciiLuminance(src.rgb);
  let matte = clamp(src.a, 0.0, 1.0);

  let g = clamp(a.board.y, 0.0, 2.0);
  var cc = src.rgb;
  var spillLum = 0.0;
  if (g > 0.001) {
    let near = asciiCellTexel(nearTex, a, c).rgb;
    let far = asciiCellTexel(farTex, a, c).rgb;
    let thrown = (near * 0.62 + far * 0.38) * g * 1.9;
    cc = cc + thrown;
    spillLum = asciiLuminance(thrown);
  }
  let boardLum = asciiLuminance(cc);
  var tone = asciiAdjustTone(a, boardLum);

  let f = clamp(a.board.x, 0.0, 2.0);
  var idle = false;
  if (f > 0.001) {
    let h = boardHash(u32(c.x), u32(c.y), u32(a.board.w));
    if (h >= ASCII_IDLE_CUT) {
      let n = f32(h) / 4294967296.0;
      let idleTone = f * (0.026 + 0.075 * n * n);
      if (tone < idleTone) {
        tone = idleTone;
        idle = true;
      }
    }
  }

  var toneV = 1.0 - tone;
  let L = max(a.atlas.z, 1.0);
  var glyph = f32(glyphRampIndex(toneV, L));
  var wordLight = 1.0;
  if (a.flags.w > 0.5 && !idle) {
    let picked = asciiCellTexel(shapeTex, a, c);
    glyph = round(picked.r);
    if (a.flags.w > 1.5) { wordLight = clamp(picked.b, 0.0, 1.0); }
  }

  var fieldAlpha = 1.0;
  var fieldShade = -1.0;
  if (fieldActive(fp)) {
    let cx = f32(c.x);
    let cy = f32(c.y);
    let nx = cx / max(1.0, counts.x - 1.0);
    let ny = cy / max(1.0, counts.y - 1.0);
    let fc = asciiFieldCell(fp, nx, ny, cx, cy, toneV, L, a.hdr.w);
    toneV = fc.toneV;
    glyph = clamp(f32(fc.glyphIndex), 0.0, L - 1.0);
    if (fp.f2.w > 0.001) {
      glyph = clamp(asciiFieldQuantise(fp, fieldRampIndex(fp, toneV, fc.f, L), cx, cy), 0.0, L - 1.0);
    }
    if (fc.back > 0.5) { glyph = (L - 1.0) - glyph; }
    fieldAlpha = fc.alpha;
    s.gapScale = fc.gapScale;
    s.drop = fc.drop;
    s.rot = fc.rot;
    s.flip = fc.flip;
    fieldShade = fc.shade;
  }

  let structure = a.style.w;
  let edgeGlow = a.finish.w;
  var edge = 0.0;
  if (structure > 0.001 || edgeGlow > 0.001) {
    // The edge feeds an angle and a glow, neither pinned: plain luminance.
    let tl = asciiSobelLuminance(cellTex, a, c + vec2i(-1, -1));
    let tm = asciiSobelLuminance(cellTex, a, c + vec2i(0, -1));
    let tr = asciiSobelLuminance(cellTex, a, c + vec2i(1, -1));
    let ml = asciiSobelLuminance(cellTex, a, c + vec2i(-1, 0));
    let mr = asciiSobelLuminance(cellTex, a, c + vec2i(1, 0));
    let bl = asciiSobelLuminance(cellTex, a, c + vec2i(-1, 1));
    let bm = asciiSobelLuminance(cellTex, a, c + vec2i(0, 1));
    let br = asciiSobelLuminance(cellTex, a, c + vec2i(1, 1));
    let gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    let gy = (bl + 2.0 * bm + br) - (tl + 2.0 * tm + tr);
    let m = sqrt(gx * gx + gy * gy);
    edge = clamp(m * 1.6, 0.0, 1.0);
    if (structure > 0.001 && m * structure > 0.10) {
      var angle = atan2(gx, -gy);
      angle = angle - floor(angle / 3.1415926) * 3.1415926;
      let bin = u32(floor(angle / 0.7853981 + 0.5)) % 4u;
      glyph = L + f32(bin);
    }
  }

  var moveEdge = 0.0;
  if (a.flags.x > 0.5) {
    let here = movesLuma(src.rgb);
    let left = movesLuma(asciiCellTexel(cellTex, a, c + vec2i(-1, 0)).rgb);
    let up = movesLuma(asciiCellTexel(cellTex, a, c + vec2i(0, -1)).rgb);
    moveEdge = clamp(length(vec2f(left - here, up - here)) * 2.6, 0.0, 1.0);
  }
  s.features = movesFeatures(src.rgb, moveEdge);

  let drift = clamp(a.boil.x, 0.0, 1.0);
  var blinkDip = 1.0;
  if (drift > 0.001) {
    let boilTicks = max(1.0, a.boil.y);
    let blinkTicks = max(1.0, a.boil.w);
    let phi = a.hdr.w;
    let phase = fract(asciiCellNoise(vec2f(c), 91.0) * 0.85 + toneV * 0.6);
    if (glyph < L && L > 1.5) {
      let tick = floor(phi * boilTicks + phase * 7.0) % boilTicks;
      if (asciiCellNoise(vec2f(phase * 191.0, tick), 7.0) < 0.35 * drift) {
        let step = select(-1.0, 1.0, asciiCellNoise(vec2f(phase * 53.0, tick), 13.0) > 0.5);
        glyph = clamp(glyph + step, 0.0, L - 1.0);
      }
    }
    let blinkPos = phi * blinkTicks + phase * 17.0;
    if (asciiCellNoise(vec2f(phase * 29.0, floor(blinkPos) % blinkTicks), 5.0) < 0.2 * drift) {
      blinkDip = 1.0 - reproducibleSin(fract(blinkPos) * 3.1415926) * 0.5;
    }
  }

  let mode = a.style.y;
  var ink = a.fg.rgb;
  if (mode > 3.5) {
    let top = asciiMax3(cc);
    if (top <= 0.000001) {
      ink = vec3f(1.0);
    } else {
      ink = select(vec3f(0.0), vec3f(1.0), cc >= vec3f(top * 0.5));
    }
  } else if (mode > 1.5) {
    ink = mix(cc, a.fg.rgb, 0.38);
  } else if (mode > 0.5) {
    ink = cc;
  }
  if (idle && boardLum < 0.02) { ink = a.fg.rgb; }

  if (mode > 1.5 && mode < 3.5 && a.finish.y > 0.0) {
    let m = asciiMax3(ink);
    if (m > 0.001) {
      ink = max(ink * (pow(clamp(m, 0.0, 1.0), 1.0 / (1.0 + a.finish.y * 2.5)) / m), vec3f(0.0));
    }
  }
  if (a.inks.x > 0.0 && glyph >= L) { ink = mix(ink, a.fg.rgb, a.inks.x); }
  if (mode <= 0.5 && (a.finish.z > 0.0 || edgeGlow > 0.0)) {
    ink = a.fg.rgb * clamp(1.0 - a.finish.z + a.finish.z * srcLum + edge * edgeGlow, 0.0, 1.0);
  }
  if (a.boil.z > 0.5) { ink = fieldPaletteColor(fp, select(toneV, fieldShade, fieldShade >= 0.0), a.hdr.w); }
  let hc = clamp(a.board.z, 0.0, 1.0);
  if (hc > 0.001) { ink = mix(ink, vec3f(asciiMax3(ink)), hc * smoothstep(0.58, 1.0, srcLum)); }
  if (f + g > 0.001) { ink = ink * mix(clamp(tone * 1.35, 0.0, 1.0), 1.0, matte); }

  var presence = select(matte, 1.0, idle);
  presence = max(presence, clamp(spillLum * 8.0, 0.0, 1.0));
  s.color = ink * mix(1.0, max(a.hdr.x, 0.0), clamp(tone, 0.0, 1.0));
  var strike = 1.0;
  if (a.inks.z > 0.0) { strike = 1.0 - a.inks.z * asciiCellNoise(vec2f(c), 61.0); }
  s.alpha = clamp(presence * blinkDip * fieldAlpha * strike * wordLight, 0.0, 1.0);
  s.skip = s.alpha <= 0.001;
  s.glyph = u32(max(glyph, 0.0));
  s.tone = tone;
  return s;
}

// The table of shaded cells, one record per cell row by row over "restGrid"
// (first column, first row, columns, rows): what the inverse path's look
// reads of a shading.
struct AsciiRestCell {
  color: vec4f,  // rgb; alpha
  plate: vec3f,
  glyph: u32,
}

fn asciiRestRecord(s: AsciiShade) -> AsciiRestCell {
  return AsciiRestCell(vec4f(s.color, s.alpha), s.plate, s.glyph);
}

fn asciiRestShade(r: AsciiRestCell) -> AsciiShade {
  var s: AsciiShade;
  s.color = r.color.rgb;
  s.alpha = r.color.a;
  s.plate = r.plate;
  s.glyph = r.glyph;
  s.skip = s.alpha <= 0.001;
  return s;
}

// True in the canvas twins: the source is the document canvas at another
// size than the output.
const ASCII_MATTE_CANVAS: bool = false;

// The source's coverage at output uv; below 10/255 none. On the canvas the
// alpha is interpolated between texels unless uv lands on one.
fn asciiSourceMatte(src: texture_2d<f32>, uv: vec2f) -> f32 {
  if (!ASCII_MATTE_CANVAS) { return asciiSourceMattePlain(src, uv); }
  let dim = vec2f(textureDimensions(src));
  let last = vec2i(dim) - 1;
  let p = uv * dim - 0.5;
  let r = round(p);
  var alpha: f32;
  if (all(abs(p - r) <= vec2f(0.001))) {
    alpha = textureLoad(src, clamp(vec2i(r), vec2i(0), last), 0).a;
  } else {
    alpha = alphaBilinear(src, p, last);
  }
  let m = clamp(alpha, 0.0, 1.0);
  return select(m, 0.0, m < 10.0 / 255.0);
}

// The glyph's coverage at `local` in its cell, with the cell glow.
fn asciiCoverage(a: AsciiParams, atlasTex: texture_2d<f32>, samp: sampler, glyph: u32, local: vec2f) -> f32 {
  let tiles = glyphAtlasLayout(a.atlas.x, a.atlas.y, a.atlas.w);
  var coverage = glyphCoverage(atlasTex, samp, tiles, glyph, local);
  let glow = clamp(a.hdr.y, 0.0, 1.0);
  if (glow > 0.001) {
    let soft = glyphCoverageSoft(atlasTex, samp, tiles, glyph, local, a.hdr.z);
    coverage = clamp(coverage + max(soft - coverage, 0.0) * glow, 0.0, 1.0);
  }
  return coverage;
}

// Sub-samples per axis below full size: min(4, ceil(1 / pixel scale)).
fn asciiSubSamples(a: AsciiParams) -> u32 {
  if (a.flags.z >= 1.0) { return 1u; }
  return u32(min(4.0, ceil(1.0 / a.flags.z)));
}
