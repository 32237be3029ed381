// Grid glyph: one sample of the look at an output point. A square grid of
// cells, each drawing one stroked mark chosen by its tone zone (none, cross
// and dot, X, square, square and circle, solid square) over a plate of the
// background colour; mask, loop animation, field motion and sound moves act
// per cell. Each program declares GG_CANVAS: true for the main program,
// which reads a source of another size than the output, false for the
// scale-1 program, which leaves `canvasCell` unread.
//! import "shared/wgsl/subSamples.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "fx/grid_glyph/signalMask.wgsl"

struct GridGlyphParams {
  size: vec4f,
  tone: vec4f,
  glyph0: vec4f,
  glyph1: vec4f,
  mask0: vec4f,
  anim: vec4f,
  palette0: vec4f,
  palette1: vec4f,
  palette2: vec4f,
  palette3: vec4f,
  palette4: vec4f,
  fg: vec4f,
  bg: vec4f,
  signal0: vec4f,
  profile: vec4f,
  canvasCell: f32,
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> gg: GridGlyphParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

fn ggShown(v: GridGlyphParams, rgb: vec3f) -> vec3f {
  if (v.profile.x > 0.5) { return linearToSrgb3(rgb); }
  return rgb;
}

fn ggLinear(v: GridGlyphParams, rgb: vec3f) -> vec3f {
  if (v.profile.x > 0.5) { return srgbToLinear3(rgb); }
  return rgb;
}

fn ggTexel(tex: texture_2d<f32>, p: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  return textureLoad(tex, clamp(vec2i(floor(p)), vec2i(0), last), 0);
}

fn ggRounded(tex: texture_2d<f32>, p: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  return textureLoad(tex, clamp(vec2i(round(p)), vec2i(0), last), 0);
}

fn ggMatte(v: GridGlyphParams, tex: texture_2d<f32>, p: vec2f, canvas: bool) -> f32 {
  var a: f32;
  if (canvas) {
    let src = vec2f(textureDimensions(tex));
    let q = (floor(p) + 0.5) * src / v.size.xy - 0.5;
    let o = floor(q);
    let f = q - o;
    let a00 = ggTexel(tex, o).a;
    let a10 = ggTexel(tex, o + vec2f(1.0, 0.0)).a;
    let a01 = ggTexel(tex, o + vec2f(0.0, 1.0)).a;
    let a11 = ggTexel(tex, o + vec2f(1.0, 1.0)).a;
    a = mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
  } else {
    a = ggTexel(tex, p).a;
  }
  a = clamp(a, 0.0, 1.0);
  return select(a, 0.0, a < 10.0 / 255.0);
}

fn ggFeaturesAt(v: GridGlyphParams, tex: texture_2d<f32>, point: vec2f, canvas: bool) -> vec4f {
  let s = v.signal0.w;
  let q = clamp(point, vec2f(0.0), v.size.xy - 1.0);
  let unit = select(1.0, s, canvas);
  let colour = ggTexel(tex, q / unit).rgb;
  var edge = 0.0;
  if (v.size.w > 0.5) {
    let d = unit;
    let a = movesLuma(ggTexel(tex, (q - vec2f(d, 0.0)) / unit).rgb);
    let b = movesLuma(ggTexel(tex, (q + vec2f(d, 0.0)) / unit).rgb);
    let c = movesLuma(ggTexel(tex, (q - vec2f(0.0, d)) / unit).rgb);
    let e = movesLuma(ggTexel(tex, (q + vec2f(0.0, d)) / unit).rgb);
    edge = clamp(length(vec2f(a - b, c - e)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(colour, edge);
}

fn ggCellAverage(v: GridGlyphParams, tex: texture_2d<f32>, origin: vec2f, size: f32, unit: f32) -> vec4f {
  let step = max(1.0, floor(exact_div(size, 4.0 * unit))) * unit;
  var colour = vec3f(0.0);
  var alpha = 0.0;
  var count = 0.0;
  let rows = u32(v.loops.x);
  for (var j = 0u; j < rows; j = j + 1u) {
    let oy = f32(j) * step;
    if (oy >= size) { break; }
    for (var i = 0u; i < 8u; i = i + 1u) {
      let ox = f32(i) * step;
      if (ox >= size) { break; }
      let t = ggRounded(tex, origin + vec2f(ox, oy));
      colour = colour + ggShown(v, t.rgb) * t.a;
      alpha = alpha + t.a;
      count = count + 1.0;
    }
  }
  return vec4f(ggLinear(v, colour / max(0.001, alpha)), alpha / max(1.0, count));
}

fn ggTone(v: GridGlyphParams, rgb: vec3f) -> f32 {
  let shown = ggShown(v, rgb);
  let luma = shown.r * 0.2126 + shown.g * 0.7152 + shown.b * 0.0722;
  var t = repro_pow(clamp(luma, 0.0, 1.0), 1.0 / max(v.tone.z, 0.0001));
  t = (t - 0.5) * (1.0 + (v.tone.y + v.glyph1.z) / 100.0) + 0.5;
  t = t + (v.tone.x + v.glyph1.y) / 100.0;
  t = clamp(t, 0.0, 1.0);
  if (v.glyph1.w > 0.5) { t = 1.0 - t; }
  return t;
}

fn ggZone(v: GridGlyphParams, l: f32) -> f32 {
  if (l < v.glyph0.w) { return 0.0; }
  if (l < 0.25) { return 1.0; }
  if (l < 0.45) { return 2.0; }
  if (l < 0.65) { return 3.0; }
  if (l < v.glyph1.x) { return 4.0; }
  return 5.0;
}

fn ggLoopAngle(seed: f32, cycles: f32, phase: f32, mult: f32, extra: f32) -> f32 {
  var a = 0.0;
  if (cycles > 0.0000001) { a = 6.2831853 * max(1.0, round(mult * cycles)) * phase; }
  return a + seed * 6.2831853 * mult + extra;
}

fn ggSegment(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let pa = p - a;
  let ba = b - a;
  let h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.0001), 0.0, 1.0);
  return length(pa - ba * h);
}

fn ggSquareOutline(p: vec2f, m: vec2f, h: f32) -> f32 {
  let q = abs(p - m);
  let dx = abs(q.x - h);
  let dy = abs(q.y - h);
  if ((q.x <= h && dy < dx) || (q.y <= h && dx <= dy)) { return min(dx, dy); }
  return length(max(q - h, vec2f(0.0)));
}

fn ggShapeAlpha(v: GridGlyphParams, p: vec2f, m: vec2f, d: f32, zone: f32) -> f32 {
  let s = v.signal0.w;
  if (zone < 0.5) { return 0.0; }
  if (zone > 4.5) {
    let lo = max(p - 0.5, m - 0.5 * d);
    let hi = min(p + 0.5, m + 0.5 * d);
    let o = clamp(hi - lo, vec2f(0.0), vec2f(1.0));
    return o.x * o.y;
  }
  let stroke = max(0.5 * s, v.glyph0.y);
  let soft = 0.75 * s;
  var dist: f32;
  if (zone < 2.5) {
    // A cross (zone 1) or an X (zone 2): two strokes through one call site.
    let r = select(0.2 * d, 0.3 * d, zone > 1.5);
    dist = 1e9;
    let strokes = u32(v.loops.w);
    for (var i = 0u; i < strokes; i = i + 1u) {
      var a: vec2f;
      var b: vec2f;
      if (zone < 1.5) {
        a = select(m - vec2f(0.0, r), m - vec2f(r, 0.0), i == 0u);
        b = select(m + vec2f(0.0, r), m + vec2f(r, 0.0), i == 0u);
      } else {
        a = select(m + vec2f(r, -r), m - vec2f(r, r), i == 0u);
        b = select(m - vec2f(r, -r), m + vec2f(r, r), i == 0u);
      }
      dist = min(dist, ggSegment(p, a, b));
    }
    if (zone < 1.5) { dist = min(dist, abs(distance(p, m) - max(s, 0.06 * d))); }
  } else if (zone < 3.5) {
    dist = ggSquareOutline(p, m, 0.35 * d);
  } else {
    dist = min(ggSquareOutline(p, m, 0.4 * d), abs(distance(p, m) - 0.25 * d));
  }
  return 1.0 - smoothstep(0.5 * stroke, 0.5 * stroke + soft, dist);
}

fn ggDiv2(a: vec2f, b: vec2f) -> vec2f {
  return vec2f(exact_div(a.x, b.x), exact_div(a.y, b.y));
}

// One cell's mark: where and how large, its zone, its ink (shown), the field
// motion's alpha, scale, turn and squash, and its coverage of the plate.
struct GgCell {
  live: bool,      // false: the cell shows the plate
  centre: vec2f,
  size: f32,
  zone: f32,
  ink: vec3f,      // shown (sRGB-encoded under the look profile)
  fieldAlpha: f32,
  gapScale: f32,
  rotation: f32,
  squash: f32,
  coverage: f32,   // clamp(average alpha, 0, 1)
}

fn ggCounts(v: GridGlyphParams, tex: texture_2d<f32>, canvas: bool) -> vec2f {
  let gridSize = select(v.size.xy, vec2f(textureDimensions(tex)), canvas);
  let gridCell = select(v.glyph0.x, v.canvasCell, canvas);
  return max(vec2f(1.0), ceil(ggDiv2(gridSize, vec2f(gridCell))));
}

// The plate under output point p0.
fn ggBase(v: GridGlyphParams, tex: texture_2d<f32>, p0: vec2f, canvas: bool) -> vec4f {
  if (v.tone.w > 0.5) { return vec4f(0.0); }
  return vec4f(v.bg.rgb, v.bg.a * ggMatte(v, tex, p0, canvas));
}

// The cell whose origin is `origin`; `features` are the moves' features of
// the walk's last step (read only with the moves on).
fn ggCellAt(v: GridGlyphParams, tex: texture_2d<f32>, fp: FieldParams, mp: MovesParams, origin: vec2f,
            features: vec4f, canvas: bool) -> GgCell {
  var cell = GgCell(false, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 1.0, 1.0, 0.0, 1.0, 0.0);
  let c = v.glyph0.x;
  let wh = v.size.xy;
  let srcSize = vec2f(textureDimensions(tex));
  let counts = ggCounts(v, tex, canvas);
  let movesOn = mp.head.y > 0.001;
  let drawSize = max(0.0, c - v.glyph0.z);
  if (drawSize <= 0.0) { return cell; }
  var centre = origin + 0.5 * c;

  let index = floor(ggDiv2(centre, vec2f(c)));
  var avg: vec4f;
  var maskPoint = centre;
  if (canvas) {
    avg = ggCellAverage(v, tex, index * v.canvasCell, v.canvasCell, 1.0);
    maskPoint = (index + 0.5) * v.canvasCell;
  } else {
    avg = ggCellAverage(v, tex, origin, c, v.signal0.w);
  }
  if (avg.a < 10.0 / 255.0) { return cell; }
  let mask = SignalMask(v.mask0.x, v.mask0.y, v.signal0.x, v.mask0.z, v.profile.x, v.bg.rgb);
  if (!staticSignalAllows(mask, tex, maskPoint, srcSize, ggTexel(tex, maskPoint).rgb)) { return cell; }

  let rawLum = ggTone(v, avg.rgb);
  let mode = round(v.anim.x);
  let seed = matrixNoise(index, v.anim.w);
  let cycles = v.anim.y * fp.f4.w * 0.15915494309;
  let loopPhase = fp.f4.z;
  let phase = ggLoopAngle(seed, cycles, loopPhase, 1.0, 0.0);
  let weight = 0.35 + rawLum * 0.65;
  let amount = v.anim.z;
  var size = drawSize;
  var shapeLum = rawLum;
  if (mode > 0.5 && mode < 1.5) {
    size = drawSize * (1.0 + sin(phase) * 0.5 * amount * weight);
  } else if (mode > 1.5 && mode < 2.5) {
    let a = amount * c * 0.35 * weight;
    centre = centre + vec2f(sin(phase) * a, cos(ggLoopAngle(seed, cycles, loopPhase, 0.83, 1.7)) * a);
  } else if (mode > 2.5 && mode < 3.5) {
    shapeLum = clamp(rawLum + sin(phase) * amount * 0.30 * weight, 0.0, 1.0);
  } else if (mode > 3.5) {
    let b = amount * weight;
    size = drawSize * (1.0 + sin(phase) * 0.30 * b);
    let a = b * c * 0.22;
    centre = centre + vec2f(sin(ggLoopAngle(seed, cycles, loopPhase, 1.3, 0.0)) * a,
                            cos(ggLoopAngle(seed, cycles, loopPhase, 0.7, 0.0)) * a);
    shapeLum = clamp(rawLum + sin(ggLoopAngle(seed, cycles, loopPhase, 0.9, 0.0)) * 0.20 * b, 0.0, 1.0);
  }
  var zone = ggZone(v, shapeLum);

  var fieldAlpha = 1.0;
  var gapScale = 1.0;
  var rotation = 0.0;
  var squash = 1.0;
  var shade = -1.0;
  let fieldOn = fp.f0.x > 0.5 || fp.f3.w > 0.5 || fp.f1.y > 0.001 || fp.f2.z > 0.001 || fp.f2.w > 0.001 ||
    fp.f3.x > 0.001 || fp.f3.z > 0.001 || fp.f1.w > 0.001 || fp.f2.x > 0.001 || fp.f4.x > 0.001;
  if (FIELD_ON && fieldOn) {
    let k = index;
    let nx = k.x / max(1.0, counts.x - 1.0);
    let ny = k.y / max(1.0, counts.y - 1.0);
    let ft = fp.f1.x;
    let time = v.size.z;
    let toneV = fieldPump(fp, shapeLum, time);
    let f = fieldAt(fp, nx, ny, ft, toneV);
    if (fp.f0.x > 0.5 || fp.f2.w > 0.001) {
      zone = clamp(fieldQuantise(fp, fieldRampIndex(fp, toneV, f, 6.0), k.x, k.y, time), 0.0, 5.0);
    } else {
      zone = ggZone(v, toneV);
    }
    let gap = fieldGapFactors(fp, f);
    let reveal = fieldRevealFactors(fp, nx, ny, toneV, time);
    fieldAlpha = gap.x * reveal.x;
    gapScale = gap.y;
    rotation = fieldRotation(fp, f, k.x, k.y, ft);
    let flip = fieldFlipFactors(fp, f, ft);
    squash = flip.x;
    if (flip.y > 0.5) { zone = 5.0 - zone; }
    if (fp.f3.w > 0.5) { shade = select(toneV, f, fp.f0.y > 0.5 && fp.f0.y < 1.5); }
  }

  if (movesOn) {
    zone = clamp(round(movesSizeFactor(mp, features, zone / 5.0, origin / max(wh, vec2f(1.0))) * 5.0), 0.0, 5.0);
  }

  var ink = v.fg.rgb;
  if (v.signal0.y > 2.5) {
    ink = ggLinear(v, mix(ggShown(v, avg.rgb), ggShown(v, v.fg.rgb), 0.32));
  } else if (v.signal0.y > 0.5) {
    ink = avg.rgb;
  }
  if (v.mask0.w > 0.5 && zone > 0.5) {
    let palette = array<vec3f, 5>(v.palette0.rgb, v.palette1.rgb, v.palette2.rgb, v.palette3.rgb, v.palette4.rgb);
    ink = palette[u32(clamp(zone, 1.0, 5.0)) - 1u];
  }
  if (shade >= 0.0) { ink = fieldPaletteColor(fp, shade, v.size.z); }
  ink = ink * mix(1.0, max(v.signal0.z, 0.0), clamp(shapeLum, 0.0, 1.0));
  return GgCell(true, centre, size, zone, ggShown(v, ink), fieldAlpha, gapScale, rotation, squash,
                clamp(avg.a, 0.0, 1.0));
}

// The cell's mark over the plate at point p.
fn ggMark(v: GridGlyphParams, cell: GgCell, p: vec2f, base: vec4f) -> vec4f {
  if (!cell.live) { return base; }
  var at = p;
  if (cell.rotation != 0.0 || cell.gapScale != 1.0 || cell.squash != 1.0) {
    var d = p - cell.centre;
    d = vec2f(d.x * cos(cell.rotation) + d.y * sin(cell.rotation), d.y * cos(cell.rotation) - d.x * sin(cell.rotation));
    d = d / max(0.05, cell.gapScale);
    d.y = d.y / max(0.05, cell.squash);
    at = cell.centre + d;
  }
  let coverage = ggShapeAlpha(v, at, cell.centre, cell.size, cell.zone) * cell.fieldAlpha;
  let rgb = ggLinear(v, mix(ggShown(v, base.rgb), cell.ink, coverage));
  return vec4f(rgb, max(base.a, coverage * cell.coverage));
}

// The cell origin that holds p.
fn ggOrigin(v: GridGlyphParams, p: vec2f) -> vec2f {
  return floor(ggDiv2(p, vec2f(v.glyph0.x))) * v.glyph0.x;
}

fn ggSampleLook(v: GridGlyphParams, tex: texture_2d<f32>, fp: FieldParams, mp: MovesParams, p0: vec2f,
                canvasProgram: bool) -> vec4f {
  let c = v.glyph0.x;
  let wh = v.size.xy;
  let canvas = canvasProgram && any(vec2f(textureDimensions(tex)) != wh);
  let counts = ggCounts(v, tex, canvas);
  let base = ggBase(v, tex, p0, canvas);

  var p = p0;
  let movesOn = mp.head.y > 0.001;
  var features = vec4f(0.0);
  if (movesOn || fp.f2.y > 0.001) {
    var o = floor(ggDiv2(p, vec2f(c))) * c;
    var landed = false;
    let steps = u32(v.loops.y);
    for (var i = 0u; i < steps; i = i + 1u) {
      let k = floor(ggDiv2(o + 0.5 * c, vec2f(c)));
      var offset = fieldScatterOffset(fp, k.x / max(1.0, counts.x - 1.0), k.y / max(1.0, counts.y - 1.0), fp.f1.x,
                                      vec2f(c, c));
      if (movesOn) {
        features = ggFeaturesAt(v, tex, o, canvas);
        offset = offset + movesOffset(mp, features, o / max(wh, vec2f(1.0)), c, wh);
      }
      let q = p0 - offset;
      let o2 = floor(ggDiv2(q, vec2f(c))) * c;
      if (all(abs(o2 - o) < vec2f(0.5))) {
        landed = true;
        p = q;
        break;
      }
      o = o2;
    }
    if (!landed || any(o < vec2f(0.0)) || any(o >= wh)) { return base; }
  }
  return ggMark(v, ggCellAt(v, tex, fp, mp, ggOrigin(v, p), features, canvas), p, base);
}

// Samples per axis of one output pixel: 1 at or above a pixel scale of 1.
fn ggSamples(v: GridGlyphParams) -> u32 {
  let s = v.signal0.w;
  var n = 1u;
  if (s < 1.0) { n = u32(min(4.0, ceil(1.0 / max(s, 0.25)))); }
  return n;
}

fn ggLook(v: GridGlyphParams, tex: texture_2d<f32>, fp: FieldParams, mp: MovesParams, frag: vec2f,
          canvasProgram: bool) -> vec4f {
  let n = ggSamples(v);
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + ggSampleLook(v, tex, fp, mp, frag + subSampleOffset(i, n), canvasProgram);
  }
  return sum / f32(n * n);
}

@fragment
fn fs_gridglyph(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return ggLook(gg, src_tex, field, moves, frag.xy, GG_CANVAS);
}
