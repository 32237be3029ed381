// The blockify mark, shared by the raster and the canvas modules: each
// module hands its parameters over as a BkParams (with `canvas` set when the
// picture is the document canvas at its own size), its picture and its moves
// and field blocks; this module draws the block at a point.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

struct BkParams {
  fg: vec4f,
  bg: vec4f,
  tone: vec4f,
  beat: vec4f,
  hdr: vec4f,
  resolution: vec2f,
  grid: vec2f,
  style: vec2f,
  src: vec4f,       // canvas only: picture width, height, block in picture px, native flag
  canvas: bool,
}

// The picture texel at the rounded, clamped point q (picture pixels).
fn bkTexel(P: BkParams, tex: texture_2d<f32>, q: vec2f) -> vec4f {
  let last = vec2f(textureDimensions(tex)) - 1.0;
  return textureLoad(tex, vec2i(clamp(round(q), vec2f(0.0), last)), 0);
}

fn bkStride(P: BkParams) -> f32 {
  return select(P.grid.x, P.src.z, P.canvas);
}

fn bkCentre(P: BkParams, cell: vec2f) -> vec2f {
  let s = bkStride(P);
  let limit = select(P.resolution, P.src.xy, P.canvas);
  return clamp(cell * s + s / 2.0, vec2f(0.0), limit - 1.0);
}

// Where a block's move features are read (picture pixels).
fn bkOrigin(P: BkParams, cell: vec2f) -> vec2f {
  if (P.canvas) {
    return cell * P.src.z;
  }
  return clamp(cell * P.grid.x, vec2f(0.0), P.resolution - 1.0);
}

fn bkFieldPoint(P: BkParams, centre: vec2f) -> vec2f {
  return centre / max(vec2f(1.0), select(P.resolution, P.src.xy, P.canvas));
}

// The picture's alpha under output point p.
fn bkMatte(P: BkParams, tex: texture_2d<f32>, p: vec2f) -> f32 {
  if (!P.canvas) {
    return bkTexel(P, tex, p).a;
  }
  let q = p * P.src.xy / P.resolution;
  let last = vec2i(P.src.xy) - 1;
  if (P.src.w > 0.5 || P.hdr.z <= 1.0) {
    return textureLoad(tex, clamp(vec2i(floor(q)), vec2i(0), last), 0).a;
  }
  return alphaBilinear(tex, q - 0.5, last);
}

fn bkToneCurve(P: BkParams, l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(P.tone.z, 0.0001));
  v = (v - 0.5) * (1.0 + P.tone.y / 100.0) + 0.5 + P.tone.x / 100.0;
  return clamp(v, 0.0, 1.0);
}

// Features of the picture at q (picture pixels).
fn bkFeatures(P: BkParams, tex: texture_2d<f32>, q: vec2f) -> vec4f {
  var edge = 0.0;
  if (P.hdr.y > 0.5) {
    let l = movesLuma(bkTexel(P, tex, q - vec2f(1.0, 0.0)).rgb);
    let r = movesLuma(bkTexel(P, tex, q + vec2f(1.0, 0.0)).rgb);
    let t = movesLuma(bkTexel(P, tex, q - vec2f(0.0, 1.0)).rgb);
    let b = movesLuma(bkTexel(P, tex, q + vec2f(0.0, 1.0)).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(bkTexel(P, tex, q).rgb, edge);
}

fn bkSeeded(x: f32, y: f32, s: f32) -> f32 {
  return fract(repro_mul(reproducibleSin(exact_fma(x, 12.9898, exact_fma(y, 78.233, repro_mul(s, 37.719)))), 43758.5453));
}

fn previewMarkAt(P: BkParams, tex: texture_2d<f32>, mp: MovesParams, fp: FieldParams, p: vec2f) -> vec4f {
  let block = P.grid.x;
  let res = P.resolution;
  var wp = p;
  if (movesShift(mp)) {
    for (var k = 0; k < 2; k = k + 1) {
      let c = floor(residualDivide2(wp, vec2f(block)));
      wp = p - movesOffset(mp, bkFeatures(P, tex, bkOrigin(P, c)), c * block / res, block, res);
    }
  }
  let currentAlpha = bkMatte(P, tex, wp);
  let cell = floor(residualDivide2(wp, vec2f(block)));
  let local = wp - cell * block;
  let centre = bkCentre(P, cell);
  let stride = bkStride(P);

  var rgbSum = vec3f(0.0);
  var aSum = 0.0;
  var aMax = 0.0;
  for (var k = 0; k < 9; k = k + 1) {
    let t = bkTexel(P, tex, centre + vec2f(f32(k % 3 - 1), f32(k / 3 - 1)) * stride * 0.33);
    let a = clamp(t.a, 0.0, 1.0);
    rgbSum = rgbSum + t.rgb * a;
    aSum = aSum + a;
    aMax = max(aMax, a);
  }
  var mean = vec4f(bkTexel(P, tex, centre).rgb, 0.0);
  if (aSum > 0.001) {
    mean = vec4f(rgbSum / aSum, aMax);
  }
  let lum = bkToneCurve(P, relativeLuminance(mean.rgb));

  var tone = lum;
  var lift = 0.0;
  var gap = vec2f(1.0);
  var reveal = 1.0;
  var shade = -1.0;
  if (fieldActive(fp)) {
    let n = bkFieldPoint(P, centre);
    let pumped = fieldPump(fp, lum, 0.0);
    let value = fieldAt(fp, n.x, n.y, fp.f1.x, pumped);
    tone = select(pumped, fieldBlendUnit(fp, pumped, value), fp.f0.x > 0.5);
    lift = tone - pumped;
    gap = fieldGapFactors(fp, value);
    reveal = fieldRevealFactors(fp, n.x, n.y, tone, 0.0).x;
    if (fp.f3.w > 0.5) {
      shade = select(pumped, value, fp.f0.y > 0.5 && fp.f0.y < 1.5);
    }
  }

  let preserve = P.style.x > 0.5;
  let mode = P.style.y;
  var rgb = mix(P.fg.rgb, P.bg.rgb, tone);
  let fromPicture = preserve || mode > 0.5;
  if (fromPicture) {
    let l1 = max(relativeLuminance(mean.rgb), 0.001);
    let adjusted = clamp(mean.rgb * bkToneCurve(P, l1) / l1, vec3f(0.0), vec3f(1.0));
    rgb = select(adjusted, mix(adjusted, P.fg.rgb, 0.35), !preserve && mode > 1.5);
  }
  if (shade >= 0.0) {
    rgb = fieldPaletteColor(fp, shade, 0.0);
  }
  if (lift != 0.0 && (fromPicture || shade >= 0.0)) {
    rgb = clamp(rgb * (1.0 + lift), vec3f(0.0), vec3f(1.0));
  }

  let matte = clamp(mean.a * currentAlpha, 0.0, 1.0);
  if (matte < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  let paperOpacity = clamp(P.bg.a, 0.0, 1.0);
  let outAlpha = max(paperOpacity * matte, matte) * gap.x * reveal;

  var inset = 0.0;
  let drift = P.beat.x;
  if (drift > 0.001) {
    let cellPhase = bkSeeded(cell.x, cell.y, 91.0) + lum * 0.7;
    let s = reproducibleSin(6.28318530718 * (P.beat.y * P.beat.z + cellPhase));
    if (s > 0.5878) {
      inset = (s - 0.5878) / (1.0 - 0.5878) * block * 0.22 * drift;
    }
  }
  var border = P.grid.y;
  var features = vec4f(0.0);
  let live = movesActive(mp);
  let nOrigin = cell * block / res;
  if (live) {
    features = bkFeatures(P, tex, bkOrigin(P, cell));
    let scale = movesSizeFactor(mp, features, 0.625, nOrigin) * 1.6;
    border = P.grid.y * clamp(2.0 - scale, 0.0, 1.0);
    inset = max(inset, block * 0.5 * clamp(1.0 - scale, 0.0, 1.0));
  }
  inset = max(inset, block * 0.5 * (1.0 - gap.y));

  let margin = max(inset, border);
  var coverage = 1.0;
  if (margin > 0.0) {
    let cover = clamp(min(local + 0.5, vec2f(block - margin)) - max(local - 0.5, vec2f(margin)), vec2f(0.0), vec2f(1.0));
    coverage = cover.x * cover.y;
  }
  if (live) {
    let l = relativeLuminance(rgb);
    rgb = clamp(rgb + vec3f(movesSizeFactor(mp, features, l, nOrigin) - l), vec3f(0.0), vec3f(1.0));
  }
  rgb = rgb * mix(1.0, max(P.hdr.x, 0.0), clamp(relativeLuminance(rgb), 0.0, 1.0));

  let paper = P.bg.rgb;
  if (paperOpacity < 0.999) {
    let A = coverage + paperOpacity * (1.0 - coverage);
    let c = (rgb * coverage + paper * paperOpacity * (1.0 - coverage)) / max(A, 0.00001);
    return vec4f(c, matte * A * gap.x * reveal);
  }
  return vec4f(mix(paper, rgb, coverage), outAlpha);
}

// The mean of n x n marks around the pixel centre, n = min(4, ceil(1 / ps)).
fn bkFine(P: BkParams, tex: texture_2d<f32>, mp: MovesParams, fp: FieldParams, frag: vec2f) -> vec4f {
  let n = u32(min(4.0, ceil(1.0 / P.hdr.z)));
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    let o = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + previewMarkAt(P, tex, mp, fp, frag + o);
  }
  return sum / f32(n * n);
}
