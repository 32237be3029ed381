// Inscribe: one look of the plate at an output point. Every square cell
// takes a glyph of the ramp by its tone and is inked from the cell under it;
// outside the ink the picture shows, dimmed toward a tint. Both programs
// call `insLook` with `canvas` true when the source is the document canvas
// (another size than the output), whose reads are in canvas pixels.
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/asciiFieldQuantise.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct InscribeParams {
  size: vec4f,
  tone: vec4f,
  ink: vec4f,
  mask: vec4f,
  fg: vec4f,
  shimmer: vec4f,
  bgTint: vec4f,
  atlas: vec4f,
  hdr: vec4f,
  profile: vec4f,
}

// What a cell read once gives: colour and coverage, and the mask verdict
// (-1 not decided yet).
struct InsCell {
  index: vec2f,
  colour: vec4f,
  mask: f32,
  valid: bool,
}

fn insShown(v: InscribeParams, rgb: vec3f) -> vec3f {
  if (v.profile.x > 0.5) { return encodeDisplay(rgb); }
  return rgb;
}

fn insLinear(v: InscribeParams, rgb: vec3f) -> vec3f {
  if (v.profile.x > 0.5) { return decodeDisplay(rgb); }
  return rgb;
}

// The source texel a point of the source's own pixels lies in, clamped.
fn insTexel(tex: texture_2d<f32>, q: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  return textureLoad(tex, clamp(vec2i(floor(q)), vec2i(0), last), 0);
}

// The source under an output point.
fn insAt(v: InscribeParams, tex: texture_2d<f32>, p: vec2f, canvas: bool) -> vec4f {
  if (canvas) { return insTexel(tex, p / v.hdr.y); }
  return insTexel(tex, p);
}

fn insPlainLum(v: InscribeParams, rgb: vec3f) -> f32 {
  let c = insShown(v, rgb);
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// The picture under an output pixel: its own texel at the output's size,
// else bilinear from the picture's size.
fn insPicture(v: InscribeParams, pic: texture_2d<f32>, p: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(pic));
  if (all(dims == v.size.xy)) { return insTexel(pic, p); }
  let q = (floor(p) + 0.5) * dims / v.size.xy - 0.5;
  let o = floor(q);
  let f = q - o;
  let a = insTexel(pic, o);
  let b = insTexel(pic, o + vec2f(1.0, 0.0));
  let c = insTexel(pic, o + vec2f(0.0, 1.0));
  let d = insTexel(pic, o + vec2f(1.0, 1.0));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Moves features of the cell whose corner is `at` (output pixels).
fn insFeatures(v: InscribeParams, tex: texture_2d<f32>, at: vec2f, canvas: bool) -> vec4f {
  let q = clamp(at, vec2f(0.0), v.size.xy - 1.0);
  let colour = insAt(v, tex, q, canvas).rgb;
  var edge = 0.0;
  if (v.atlas.w > 0.5) {
    let d = select(1.0, v.hdr.y, canvas);
    let l = movesLuma(insAt(v, tex, q - vec2f(d, 0.0), canvas).rgb);
    let r = movesLuma(insAt(v, tex, q + vec2f(d, 0.0), canvas).rgb);
    let t = movesLuma(insAt(v, tex, q - vec2f(0.0, d), canvas).rgb);
    let b = movesLuma(insAt(v, tex, q + vec2f(0.0, d), canvas).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(colour, edge);
}

// Tap k of a cell: the centre, then the four quarter points.
fn insTap(origin: vec2f, pitch: f32, k: u32) -> vec2f {
  switch (k) {
    case 0u: { return origin + vec2f(0.5, 0.5) * pitch; }
    case 1u: { return origin + vec2f(0.25, 0.25) * pitch; }
    case 2u: { return origin + vec2f(0.75, 0.25) * pitch; }
    case 3u: { return origin + vec2f(0.25, 0.75) * pitch; }
    default: { return origin + vec2f(0.75, 0.75) * pitch; }
  }
}

fn insReadCell(v: InscribeParams, tex: texture_2d<f32>, origin: vec2f, pitch: f32) -> vec4f {
  let colour = insTexel(tex, insTap(origin, pitch, 0u)).rgb;
  var alpha = 0.0;
  let taps = 5u + u32(v.profile.y);
  for (var k = 0u; k < taps; k = k + 1u) {
    alpha = alpha + insTexel(tex, insTap(origin, pitch, k)).a;
  }
  return vec4f(colour, alpha / 5.0);
}

fn insMaskScore(v: InscribeParams, tex: texture_2d<f32>, q: vec2f, mode: f32, background: vec3f) -> f32 {
  let c = insTexel(tex, q).rgb;
  if (mode > 4.5) {
    let gx = insPlainLum(v, insTexel(tex, q + vec2f(1.0, 0.0)).rgb) - insPlainLum(v, insTexel(tex, q - vec2f(1.0, 0.0)).rgb);
    let gy = insPlainLum(v, insTexel(tex, q + vec2f(0.0, 1.0)).rgb) - insPlainLum(v, insTexel(tex, q - vec2f(0.0, 1.0)).rgb);
    return clamp(length(vec2f(gx, gy)) * 4.0, 0.0, 1.0);
  }
  if (mode > 3.5) {
    let d = encodeDisplay(c);
    let hi = max(d.r, max(d.g, d.b));
    let lo = min(d.r, min(d.g, d.b));
    return select((hi - lo) / hi, 0.0, hi <= 0.001);
  }
  let lum = insPlainLum(v, c);
  if (mode > 2.5) { return 1.0 - abs(lum - 0.5) * 2.0; }
  if (mode > 1.5) { return 1.0 - lum; }
  if (mode > 0.5) { return lum; }
  return clamp(distance(insShown(v, c), background) / 1.732, 0.0, 1.0);
}

fn insMaskPasses(v: InscribeParams, tex: texture_2d<f32>, origin: vec2f, pitch: f32) -> bool {
  if (v.mask.x < -0.5) { return true; }
  let mode = round(v.mask.x);
  var background = vec3f(0.0);
  if (mode < 0.5) {
    let last = vec2f(textureDimensions(tex)) - 1.0;
    background = (insShown(v, insTexel(tex, vec2f(0.0)).rgb) + insShown(v, insTexel(tex, vec2f(last.x, 0.0)).rgb) +
                  insShown(v, insTexel(tex, vec2f(0.0, last.y)).rgb) + insShown(v, insTexel(tex, last).rgb)) * 0.25;
  }
  var hits = 0u;
  let taps = 5u + u32(v.profile.y);
  for (var k = 0u; k < taps; k = k + 1u) {
    let hit = insMaskScore(v, tex, insTap(origin, pitch, k), mode, background) > v.mask.y;
    if (hit != (v.mask.z > 0.5)) { hits = hits + 1u; }
  }
  return hits >= 2u;
}

fn insFieldOn(fp: FieldParams) -> bool {
  if (!FIELD_ON) { return false; }
  return fp.f0.x > 0.5 || fp.f1.y > 0.001 || fp.f2.z > 0.001 || fp.f2.w > 0.001 || fp.f3.x > 0.001 ||
    fp.f3.z > 0.001 || fp.f1.w > 0.001 || fp.f2.x > 0.001 || fp.f4.x > 0.001 || fp.f3.w > 0.5;
}

fn insLook(v: InscribeParams, fp: FieldParams, mp: MovesParams, tex: texture_2d<f32>, pic: texture_2d<f32>,
           atlas: texture_2d<f32>, samp: sampler, p0: vec2f, canvas: bool, cache: ptr<function, InsCell>,
           reuse: bool) -> vec4f {
  let cell = max(1.0, v.size.z);
  let wh = v.size.xy;
  let movesOn = movesActive(mp);

  // Sound moves: a shift warps the sample point, then the landing cell's
  // features are held for the glyph answer.
  var p = p0;
  if (movesOn && movesShift(mp)) {
    let steps = 2u + u32(v.profile.z);
    for (var i = 0u; i < steps; i = i + 1u) {
      let at = floor(p / cell) * cell;
      let features = insFeatures(v, tex, at, canvas);
      p = p0 - movesOffset(mp, features, at / wh, cell, wh);
    }
  }
  var held = vec4f(0.0);
  let index = floor(p / cell);
  let origin = index * cell;
  if (movesOn) { held = insFeatures(v, tex, origin, canvas); }

  let picture = insPicture(v, pic, p);

  // The cell, read once per cell in the fine look.
  let pitch = select(cell, v.hdr.z, canvas);
  let srcOrigin = index * pitch;
  if (!(reuse && (*cache).valid && all((*cache).index == index))) {
    (*cache).index = index;
    (*cache).colour = insReadCell(v, tex, srcOrigin, pitch);
    (*cache).mask = -1.0;
    (*cache).valid = true;
  }
  let cellColour = (*cache).colour.rgb;
  let coverage = (*cache).colour.a;

  let lum = gridToneCurve(insPlainLum(v, cellColour), v.tone.x, v.tone.y, v.tone.z);

  let transparent = v.mask.w > 0.5;
  var rgb = mix(insShown(v, picture.rgb), insShown(v, v.bgTint.rgb), clamp(v.ink.z, 0.0, 1.0));
  if (transparent) { rgb = vec3f(0.0); }

  let L = max(1.0, v.ink.w);
  var glyph = clamp(round(lum * (L - 1.0)), 0.0, L - 1.0);

  var counts = max(vec2f(1.0), floor(wh / cell));
  if (canvas) { counts = max(vec2f(1.0), floor(vec2f(textureDimensions(tex)) / v.hdr.z)); }

  var fieldAlpha = 1.0;
  var scale = 1.0;
  var rotation = 0.0;
  var flip = 1.0;
  var shade = -1.0;
  let fieldOn = insFieldOn(fp);
  if (fieldOn) {
    let cx = round(origin.x / cell);
    let cy = round(origin.y / cell);
    let nx = (cx + 0.5) / counts.x;
    let ny = (cy + 0.5) / counts.y;
    let t = fp.f1.x;
    let time = v.size.w;
    let tv = fieldPump(fp, lum, time);
    let f = fieldAt(fp, nx, ny, t, tv);
    glyph = clamp(asciiFieldQuantise(fp, fieldRampIndex(fp, tv, f, L), cx, cy), 0.0, L - 1.0);
    let gap = fieldGapFactors(fp, f);
    let reveal = fieldRevealFactors(fp, nx, ny, tv, time);
    fieldAlpha = gap.x * reveal.x;
    scale = gap.y;
    rotation = fieldRotation(fp, f, cx, cy, t);
    let turn = fieldFlipFactors(fp, f, t);
    flip = turn.x;
    if (fp.f3.w > 0.5) { shade = select(tv, f, fp.f0.y > 0.5 && fp.f0.y < 1.5); }
    if (turn.y > 0.5) { glyph = (L - 1.0) - glyph; }
  }

  var inkMove = 1.0;
  if (movesOn) {
    let top = max(L - 1.0, 1.0);
    let ab = movesSizeFactor2(mp, held, vec2f(glyph / top, 0.625), origin / wh);
    glyph = clamp(round(ab.x * top), 0.0, L - 1.0);
    inkMove = ab.y * 1.6;
  }

  var local = (p - origin) / cell;
  if (fieldOn) {
    var d = local - 0.5;
    d = vec2f(d.x * cos(rotation) + d.y * sin(rotation), d.y * cos(rotation) - d.x * sin(rotation));
    d = d / max(0.05, scale);
    d.y = d.y / max(0.05, flip);
    local = d + 0.5;
  }
  var glyphInk = 0.0;
  if (all(local >= vec2f(0.0)) && all(local <= vec2f(1.0))) {
    let tiles = glyphAtlasLayout(v.atlas.x, v.atlas.y, v.atlas.z);
    glyphInk = glyphCoverage(atlas, samp, tiles, u32(glyph), local);
  }

  var inkAlpha = 0.0;
  if (glyphInk > 0.001) {
    if ((*cache).mask < -0.5) {
      (*cache).mask = select(0.0, 1.0, insMaskPasses(v, tex, srcOrigin, pitch));
    }
    if ((*cache).mask > 0.5 && (!transparent || coverage > 0.16)) {
      var colour = cellColour;
      if (v.tone.w < 0.5) {
        colour = v.fg.rgb;
      } else if (v.tone.w > 1.5) {
        colour = insLinear(v, insShown(v, cellColour) * 0.55 + insShown(v, v.fg.rgb) * 0.45);
      }
      colour = insShown(v, colour);
      colour = clamp(colour * (1.0 + clamp(v.ink.y, 0.0, 1.0) * (0.4 + lum * 0.6)), vec3f(0.0), vec3f(1.0));
      if (shade >= 0.0) { colour = insShown(v, fieldPaletteColor(fp, shade, v.size.w)); }

      var dip = 1.0;
      let s = clamp(v.shimmer.x, 0.0, 1.0);
      if (s > 0.001) {
        let sx = floor((origin.x + cell / 2.0) / cell);
        let sy = floor((origin.y + cell / 2.0) / cell);
        let phase = fract(max(0.0, v.size.w) / max(0.1, v.shimmer.z));
        let band = fract(phase * max(1.0, v.shimmer.w));
        let at = sx / counts.x * 0.8 + sy / counts.y * 0.2;
        var d = abs(at - band);
        d = min(d, 1.0 - d);
        let b = max(0.0, 1.0 - d / 0.18);
        dip = 1.0 - sin(b * 1.5707963) * 0.5 * s;
      }
      let emissive = mix(1.0, max(v.hdr.x, 0.0), clamp(lum, 0.0, 1.0));
      inkAlpha = glyphInk * clamp(v.ink.x, 0.0, 1.0) * select(1.0, coverage, transparent) * dip * fieldAlpha *
        min(inkMove, 1.0);
      let hot = insShown(v, insLinear(v, colour) * emissive * max(inkMove, 1.0));
      rgb = mix(rgb, hot, inkAlpha);
    }
  }
  let alpha = select(max(picture.a, inkAlpha), inkAlpha, transparent);
  return vec4f(insLinear(v, rgb), alpha);
}
