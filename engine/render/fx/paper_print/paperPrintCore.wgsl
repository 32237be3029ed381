// Paper print, shared by the scale-1 and canvas programs: the frame cut
// into square blocks, each read once at its centre and printed by tone
// zone (solid shadow, rules, mid-ink block, pale accent, bare paper) behind
// two seeded density gates, over a paper grain, a diagonal hatch and the
// rolling press feed. Field motion and sound moves drive the ink amount and
// the block sizes. Hashes and the divisions that feed them are pinned; the
// grain and the blocks' noises are read from tables (paperPrintTables.wgsl)
// where they hold them, and each block's reads of the source and its gate
// noises from the frame's block table (`fs_paper_blocks`).
//! import "fx/paper_print/paperNoise.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/toneCurve.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// The programs' block; the scale-1 program leaves `canvasBlock` unread.
struct PaperPrintParams {
  paperCol: vec4f,
  midCol: vec4f,
  shadowCol: vec4f,
  accentCol: vec4f,
  resolution: vec2f,
  tone: vec2f,
  tone2: vec2f,
  block: vec2f,
  zones0: vec2f,
  zones1: vec2f,
  scan: vec2f,
  vline: vec2f,
  finish0: vec2f,
  finish1: vec2f,
  finish2: vec2f,
  flags: vec2f,
  pixelScale: f32,
  canvasBlock: f32,   // block edge in canvas pixels
  press: vec4f,
  pressPhase: vec2f,
  landingSteps: f32,
}

@group(0) @binding(0) var<uniform> params: PaperPrintParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
// The grain of every sub-sample and the noises of every block, or 1 x 1 when
// there is no table. The source, the noise table and the block table (always
// rgba16float, rgba32float and rgba32float) are read-only storage textures,
// whose loads skip a sampled load's mip-level steps; every load of them is
// clamped or checked inside them. The grain table is r32float or the
// rgba32float stand-in, so it stays sampled.
@group(0) @binding(4) var grainTable: texture_2d<f32>;
@group(0) @binding(5) var cellTable: texture_storage_2d<rgba32float, read>;
// The frame's reads of every block ("fs_paper_blocks"), 1 x 1 when there is
// none: block (x, y) in texels (2 x, y) and (2 x + 1, y), its centre texel,
// then its matte coverage, base tone and its noises of seeds 17 and 53.
// Drawn only where every tap is worked out exactly, or lies clear of a tie of
// the nearest-texel rounding, so that the table's taps are the print's own
// however the print works its source centre out, and only beside a noise
// table of its size.
@group(0) @binding(6) var blockTable: texture_storage_2d<rgba32float, read>;

// The lanes both programs share, plus how the source is read.
struct Print {
  paperCol: vec4f,
  midCol: vec4f,
  shadowCol: vec4f,
  accentCol: vec4f,    // a: colour follow (the colour itself is drawn by nothing)
  resolution: vec2f,
  tone: vec2f,         // brightness, contrast
  tone2: vec2f,        // gamma, invert
  block: vec2f,        // edge in output pixels, shape code
  zones0: vec2f,       // deep shadow, shadow thresholds
  zones1: vec2f,       // mid, highlight thresholds
  scan: vec2f,         // horizontal rule spacing, thickness
  vline: vec2f,        // vertical rule spacing, thickness
  finish0: vec2f,      // vertical intensity, grain
  finish1: vec2f,      // diagonal hatch, mid density
  finish2: vec2f,      // shadow density, emissive gain
  flags: vec2f,        // needs edge, loop seconds into the repeat
  pixelScale: f32,
  press: vec4f,        // amount, band centre row, band half height, meter ticks
  pressPhase: vec2f,   // loop progress, transparent paper
  landingSteps: f32,
  canvas: bool,        // the source is read in its own pixels
  sourceBlock: f32,    // block edge in source pixels
}

struct Matte {
  rgb: vec3f,
  coverage: f32,
}

// What a block reads of the source: its centre texel, its matte coverage and
// the base tone of its working sample.
struct BlockRead {
  centre: vec4f,
  coverage: f32,
  tone: f32,
}

// The grain at frag, sub-sample texel `at` of the grain table.
fn paperGrain(frag: vec2f, at: vec2i, s: f32) -> f32 {
  if (all(at < vec2i(textureDimensions(grainTable))) && textureDimensions(grainTable).x > 1u) {
    return textureLoad(grainTable, at, 0).r;
  }
  return paperNoise(residualDivideFused(frag.x, s), residualDivideFused(frag.y, s), 7.0);
}

// A block's noises of seeds 17 and 53, and of its column with seed 187.
fn paperCellNoises(cell: vec2f) -> vec3f {
  if (all(cell >= vec2f(0.0)) && all(cell < vec2f(textureDimensions(cellTable))) &&
      textureDimensions(cellTable).x > 1u) {
    return paperTableNoises(cell);
  }
  return paperBlockNoises(cell);
}

// The noise table's texel of block `cell` (whole), which it must hold.
fn paperTableNoises(cell: vec2f) -> vec3f {
  return textureLoad(cellTable, vec2i(wholeToU32x2(cell))).rgb;
}

fn paperTone(pr: Print, l: f32) -> f32 {
  return toneCurve(l, pr.tone.x, pr.tone.y, pr.tone2.x, pr.tone2.y > 0.5);
}

// The source point of an output position.
fn paperSourcePoint(pr: Print, p: vec2f) -> vec2f {
  if (!pr.canvas) {
    return p;
  }
  return p * (vec2f(textureDimensions(src)) / pr.resolution);
}

// The nearest texel of a source point.
fn paperTexel(sp: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(vec2i(round(sp)), vec2i(0), last));
}

fn paperFeatures(pr: Print, p: vec2f) -> vec4f {
  let sp = paperSourcePoint(pr, p);
  var edge = 0.0;
  if (pr.flags.x > 0.5) {
    let d = select(1.0, pr.pixelScale, pr.canvas);
    let left = movesLuma(paperTexel(paperSourcePoint(pr, p - vec2f(d, 0.0))).rgb);
    let right = movesLuma(paperTexel(paperSourcePoint(pr, p + vec2f(d, 0.0))).rgb);
    let up = movesLuma(paperTexel(paperSourcePoint(pr, p - vec2f(0.0, d))).rgb);
    let down = movesLuma(paperTexel(paperSourcePoint(pr, p + vec2f(0.0, d))).rgb);
    edge = clamp(2.6 * length(vec2f(left - right, up - down)), 0.0, 1.0);
  }
  return movesFeatures(paperTexel(sp).rgb, edge);
}

fn paperNormalised(pr: Print, p: vec2f) -> vec2f {
  return vec2f(residualDivideFused(p.x, pr.resolution.x), residualDivideFused(p.y, pr.resolution.y));
}

// Coverage of rules of width w every `spacing`, at position `at` in the period.
fn paperRule(at: f32, spacing: f32, w: f32) -> f32 {
  var sum = 0.0;
  for (var i = -1; i <= 1; i = i + 1) {
    let start = f32(i) * spacing;
    sum = sum + max(0.0, min(at + 0.5, start + w) - max(at - 0.5, start));
  }
  return clamp(sum, 0.0, 1.0);
}

// The source centre of block `cell`: its centre in output pixels, or in the
// canvas's own pixels.
fn paperSourceCentre(pr: Print, cell: vec2f) -> vec2f {
  if (pr.canvas) {
    return (cell + 0.5) * pr.sourceBlock;
  }
  let b = pr.block.x;
  return cell * b + b * 0.5;
}

// The five taps of the block at source centre sc: the centre texel, then the
// centre plus (-q, -q), (q, -q), (-q, q), (q, q), q a quarter of the source
// block edge.
fn paperTaps(pr: Print, sc: vec2f) -> array<vec4f, 5> {
  let q = pr.sourceBlock * 0.25;
  return array<vec4f, 5>(paperTexel(sc), paperTexel(sc + vec2f(-q, -q)), paperTexel(sc + vec2f(q, -q)),
                         paperTexel(sc + vec2f(-q, q)), paperTexel(sc + vec2f(q, q)));
}

// A block's reads from its five taps: the centre texel, the matte coverage
// and the base tone of the working sample.
fn paperBlockOfTaps(pr: Print, taps: array<vec4f, 5>) -> BlockRead {
  var weighted = vec3f(0.0);
  var alphaSum = 0.0;
  for (var i = 0u; i < 5u; i = i + 1u) {
    weighted = weighted + taps[i].rgb * taps[i].a;
    alphaSum = alphaSum + taps[i].a;
  }
  let matte = Matte(weighted / max(0.0001, alphaSum), alphaSum / 5.0);
  var rgb = taps[0].rgb;
  if (pr.pressPhase.y > 0.5 && taps[0].a < 10.0 / 255.0) {
    rgb = matte.rgb;
  }
  return BlockRead(taps[0], matte.coverage, paperTone(pr, relativeLuminance(rgb)));
}

// Block `cell`'s reads and its noises of seeds 17 and 53 from the block
// table, when it holds the block.
fn paperBlockKept(cell: vec2f, read: ptr<function, BlockRead>, noises: ptr<function, vec2f>) -> bool {
  let dims = textureDimensions(blockTable);
  if (dims.x > 1u && all(cell >= vec2f(0.0)) && all(cell < vec2f(f32(dims.x / 2u), f32(dims.y)))) {
    // A block's cell is whole, here inside the table.
    let t = wholeToU32x2(cell);
    let at = vec2i(i32(2u * t.x), i32(t.y));
    let kept = textureLoad(blockTable, at + vec2i(1, 0));
    *read = BlockRead(textureLoad(blockTable, at), kept.x, kept.y);
    *noises = kept.zw;
    return true;
  }
  return false;
}

// Texel (2 x + k, y) of the block table: part k of block (x, y)'s reads at
// rest and its gate noises, from the noise table (bound whenever the block
// table is drawn, and as large).
fn paperBlocksEntry(pr: Print, at: vec2f) -> vec4f {
  let texel = wholeToU32x2(floor(at));  // the pixel, inside the table
  let cell = vec2f(f32(texel.x / 2u), f32(texel.y));
  let sc = paperSourceCentre(pr, cell);
  let read = paperBlockOfTaps(pr, paperTaps(pr, sc));
  if (texel.x % 2u == 0u) {
    return read.centre;
  }
  return vec4f(read.coverage, read.tone, paperTableNoises(cell).xy);
}

fn paperHasCut() -> bool {
  let count = movesCount(moves);
  for (var i = 0u; i < count; i = i + 1u) {
    if (moves.moves[2u * i].z > 3.5) {
      return true;
    }
  }
  return false;
}

// One sample at output position frag.
fn paperMark(pr: Print, frag: vec2f, grainAt: vec2i) -> vec4f {
  let b = pr.block.x;
  let s = pr.pixelScale;
  let size = pr.resolution;
  let movesOn = movesActive(moves);

  // A shifted block is found by walking back along the moves' offsets.
  var p = frag;
  var inked = true;
  if (movesOn) {
    var origin = floor(frag / b) * b;
    var landed = false;
    let steps = u32(max(pr.landingSteps, 0.0));
    for (var i = 0u; i < steps; i = i + 1u) {
      let q = frag - movesOffset(moves, paperFeatures(pr, origin), paperNormalised(pr, origin), b, size);
      let next = floor(q / b) * b;
      if (abs(next.x - origin.x) < 0.5 && abs(next.y - origin.y) < 0.5) {
        p = q;
        landed = true;
        break;
      }
      origin = next;
    }
    if (!landed || origin.x < 0.0 || origin.y < 0.0 || origin.x >= size.x || origin.y >= size.y) {
      p = frag;
      inked = false;
    }
  }

  let cell = floor(p / b);
  let origin = cell * b;
  let centre = origin + b * 0.5;
  var read: BlockRead;
  var gates: vec2f;
  let kept = paperBlockKept(cell, &read, &gates);
  if (!kept) {
    let sc = paperSourceCentre(pr, cell);
    read = paperBlockOfTaps(pr, paperTaps(pr, sc));
  }
  let centreTexel = read.centre;

  // The working sample's coverage: the centre texel's, or on transparent
  // paper the matte's.
  let transparent = pr.pressPhase.y > 0.5;
  var cover = centreTexel.a;
  if (transparent) {
    cover = read.coverage;
    if (cover < 1.0 / 255.0) {
      return vec4f(0.0);
    }
  } else if (centreTexel.a < 10.0 / 255.0) {
    if (read.coverage < 10.0 / 255.0) {
      return vec4f(0.0);
    }
    return pr.paperCol;
  }

  // A block read in place takes its three noises through paperCellNoises; a
  // kept one its gate noises from the block table and, under the press feed,
  // its column's from the noise table.
  var column = 0.0;
  if (!kept || pr.press.x > 0.001) {
    let noises = paperCellNoises(cell);
    if (!kept) {
      gates = noises.xy;
    }
    column = noises.z;
  }

  var tone = read.tone;
  var shrink = 1.0;
  var fieldAlpha = 1.0;
  var shade = 0.0;
  let fieldRuns = FIELD_ON && (field.f0.x > 0.5 || field.f1.y > 0.001 || field.f2.z > 0.001 || field.f3.x > 0.001 ||
                  field.f3.z > 0.001 || field.f3.w > 0.5);
  if (fieldRuns) {
    let n = clamp(centre / max(vec2f(1.0), size - 1.0), vec2f(0.0), vec2f(1.0));
    let pumped = fieldPump(field, clamp(1.0 - tone, 0.0, 1.0), pr.flags.y);
    let fv = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    let ink = fieldBlendUnit(field, pumped, fv);
    let gap = fieldGapFactors(field, fv);
    shrink = gap.y;
    fieldAlpha = gap.x * fieldRevealFactors(field, n.x, n.y, ink, pr.flags.y).x;
    shade = select(pumped, fv, field.f0.y > 0.5 && field.f0.y < 1.5);
    tone = clamp(1.0 - ink, 0.0, 1.0);
  }

  var midSource = pr.midCol.rgb;
  var shadowSource = pr.shadowCol.rgb;
  if (fieldRuns && field.f3.w > 0.5) {
    midSource = fieldPaletteColor(field, shade, pr.flags.y);
    shadowSource = midSource;
  }
  let midInk = mix(midSource, centreTexel.rgb, clamp(pr.accentCol.a, 0.0, 1.0));
  let gain = max(pr.finish2.y, 0.0);

  var paper = pr.paperCol.rgb;
  let paperA = pr.paperCol.a;
  if (pr.finish0.y > 0.001) {
    let g = paperGrain(frag, grainAt, s);
    paper = clamp(paper + (g - 0.5) * pr.finish0.y * 0.08, vec3f(0.0), vec3f(1.0));
  }
  if (pr.finish1.x > 0.001) {
    if (fract((frag.x + frag.y) / (3.0 * s)) < 0.20) {
      paper = clamp(paper - pr.finish1.x * 0.06, vec3f(0.0), vec3f(1.0));
    }
  }

  var densityMul = 1.0;
  var ruleMul = 1.0;
  if (pr.press.x > 0.001) {
    let w = max(0.0, 1.0 - abs(p.y - pr.press.y) / pr.press.z);
    let w2 = w * w;
    if (w2 > 0.001) {
      paper = clamp(paper - 0.045 * pr.press.x * w2, vec3f(0.0), vec3f(1.0));
    }
    let ticks = pr.press.w;
    let tick = floor(pr.pressPhase.x * ticks + column * 7.0) % ticks;
    let level = paperNoise(cell.x * 1.7, tick * 3.1, 191.0);
    densityMul = 1.0 + (level - 0.5) * 0.7 * pr.press.x;
    ruleMul = 1.0 + 0.9 * pr.press.x * w2;
  }

  // Zones: 0 deep shadow, 1 shadow, 2 mid, 3 light, 4 highlight.
  let r = gates.x;
  let deep = pr.zones0.x;
  let sh = pr.zones0.y;
  let mid = pr.zones1.x;
  let hi = pr.zones1.y;
  var zone = 4u;
  var open = false;
  if (tone < deep) {
    zone = 0u;
    open = r < pr.finish2.x * (0.5 + 0.6 * (deep - tone) / max(0.001, deep)) * densityMul;
  } else if (tone < sh) {
    zone = 1u;
    open = r < pr.finish2.x * (0.4 + 0.8 * (sh - tone) / max(0.001, sh - deep)) * densityMul;
  } else if (tone < mid) {
    zone = 2u;
    open = r < pr.finish1.y * (0.3 + 0.95 * (mid - tone) / max(0.001, mid - sh)) * densityMul;
  } else if (tone < hi) {
    zone = 3u;
    open = r < pr.finish1.y * (1.0 - (tone - mid) / max(0.001, hi - mid)) * 0.5 * densityMul;
  }
  open = open && inked;

  let square = pr.block.y < 0.5;
  var factor = 0.0;
  let resized = open && movesOn && (zone != 0u || paperHasCut());
  if (resized) {
    var base = 0.625;
    if (zone == 2u) {
      base = select(0.4, 1.0 - 2.0 * s / b, square);
    } else if (zone == 3u) {
      base = 1.0 - 2.0 * s / b;
    }
    factor = movesSizeFactor(moves, paperFeatures(pr, origin), base, paperNormalised(pr, origin));
  }

  let l = (p - origin) / b;
  let ax = abs(l.x - 0.5);
  let ay = abs(l.y - 0.5);
  var coverage = 0.0;
  var ink = vec3f(0.0);
  if (open && zone == 0u) {
    var extent = shrink;
    if (resized) {
      extent = min(1.6 * factor, 1.0) * shrink;
    }
    if (extent >= 1.0 || max(ax, ay) < extent * 0.5) {
      coverage = 1.0;
    }
    ink = shadowSource * gain;
  } else if (open && zone == 1u) {
    var weight = shrink;
    if (resized) {
      weight = shrink * 1.6 * factor;
    }
    let th = clamp(pr.scan.y, 0.5 * s, 4.0 * s);
    let hCov = paperRule(fract(p.y / pr.scan.x) * pr.scan.x, pr.scan.x, min(4.0 * s, th * ruleMul) * weight);
    var vCov = 0.0;
    if (pr.finish0.x > 0.001 && gates.y < pr.finish0.x) {
      let tv = clamp(pr.vline.y, 0.5 * s, 4.0 * s);
      vCov = paperRule(fract(p.x / pr.vline.x) * pr.vline.x, pr.vline.x, min(4.0 * s, tv * ruleMul) * weight);
    }
    coverage = 1.0 - (1.0 - hCov) * (1.0 - vCov);
    ink = shadowSource * gain;
  } else if (open && zone == 2u) {
    var hit = false;
    if (resized) {
      let e = min(factor, 1.0) * 0.5 * shrink;
      if (square) {
        hit = max(ax, ay) < e;
      } else if (pr.block.y < 1.5) {
        hit = ay < e;
      } else {
        hit = ax < e;
      }
    } else if (shrink < 1.0) {
      var half = vec2f(0.5 - s / b) * shrink;
      if (!square) {
        half = select(vec2f(0.2, 0.5), vec2f(0.5, 0.2), pr.block.y < 1.5) * shrink;
      }
      hit = ax < half.x && ay < half.y;
    } else if (square) {
      let m = s / b;
      hit = l.x > m && l.x < 1.0 - m && l.y > m && l.y < 1.0 - m;
    } else if (pr.block.y < 1.5) {
      hit = l.y > 0.30 && l.y < 0.70;
    } else {
      hit = l.x > 0.30 && l.x < 0.70;
    }
    coverage = select(0.0, 1.0, hit);
    ink = midInk * gain;
  } else if (open && zone == 3u) {
    var hit = false;
    if (resized) {
      hit = max(ax, ay) < min(factor, 1.0) * 0.5 * shrink;
    } else if (shrink < 1.0) {
      hit = max(ax, ay) < (0.5 - s / b) * shrink;
    } else {
      let m = s / b;
      hit = l.x > m && l.x < 1.0 - m && l.y > m && l.y < 1.0 - m;
    }
    coverage = select(0.0, 1.0, hit);
    ink = mix(paper, midInk * gain, 0.55);
  }

  var rgb = paper;
  var alpha = paperA;
  if (coverage > 0.0) {
    var c = coverage;
    if (fieldRuns) {
      c = c * fieldAlpha;
    }
    rgb = mix(paper, ink, c);
    alpha = mix(paperA, max(paperA, cover), c);
  }
  if (transparent) {
    alpha = cover;
  }
  return vec4f(rgb, alpha);
}

// One output pixel below pixel scale 1: the mean of n x n sub-samples.
fn paperShade(pr: Print, frag: vec2f) -> vec4f {
  // The clamp gives a count of 1 to 4 (a NaN 1), floor a pixel in the frame.
  let n = wholeToU32(clamp(ceil(1.0 / pr.pixelScale), 1.0, 4.0));
  let pixel = vec2i(wholeToU32x2(floor(frag))) * i32(n);
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    let offset = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + paperMark(pr, frag + offset, pixel + vec2i(i32(k % n), i32(k / n)));
  }
  return sum / f32(n * n);
}

// The program declares PP_CANVAS: true when the source is the document canvas
// at its own size (blocks read in canvas pixels), false when it has the
// output's size.
fn paperLanes() -> Print {
  return Print(params.paperCol, params.midCol, params.shadowCol, params.accentCol, params.resolution, params.tone,
               params.tone2, params.block, params.zones0, params.zones1, params.scan, params.vline, params.finish0,
               params.finish1, params.finish2, params.flags, params.pixelScale, params.press, params.pressPhase,
               params.landingSteps, PP_CANVAS, select(params.block.x, params.canvasBlock, PP_CANVAS));
}

// At a written pixel scale of 1 or more (the node picks this entry then): the
// one sample added to an opaque 0, as the sub-sample sum starting at 0 is; so
// a -0 draws as +0. No loop, inside which the software GPU masks every branch
// of the sample per round.
@fragment
fn fs_paper_print_whole(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return opq4(vec4f(0.0)) + paperMark(paperLanes(), frag.xy, vec2i(wholeToU32x2(floor(frag.xy))));
}

// Below a written pixel scale of 1 (the node picks this entry only then).
@fragment
fn fs_paper_print(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return paperShade(paperLanes(), frag.xy);
}

@fragment
fn fs_paper_blocks(@builtin(position) at: vec4f) -> @location(0) vec4f {
  return paperBlocksEntry(paperLanes(), at.xy);
}
