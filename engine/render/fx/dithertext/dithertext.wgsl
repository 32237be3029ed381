// Dithered text, classic program: the picture in cells, each printing a
// letter of the phrase (one lane of tones) or an ordered dither (the other).
// Field motion and sound moves move the letters as rigid cells over the
// anchored dither. The canvas program (DITHERTEXT_CANVAS switched on) reads
// a source of the document's size at its canvas pixels' centres. Each
// cell's colour comes from the table of the cells pass, or is worked out in
// place beyond it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/dithertext/dithertextNoise.wgsl"
//! import "fx/dithertext/dithertextCells.wgsl"
//! import "fx/dithertext/dithertextClassic.wgsl"

@group(0) @binding(2) var atlas_tex: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> field: FieldParams;
@group(0) @binding(5) var<uniform> dm: DitherMotionParams;
@group(0) @binding(6) var<uniform> moves: MovesParams;
@group(0) @binding(8) var<storage, read> restCells: array<vec4f>;

// The cell's colour and alpha from the table, or worked out in place beyond
// it.
fn dtCellAt(cell: vec2f, size: f32) -> vec4f {
  let at = cell - restGrid.xy;
  if (all(at >= vec2f(0.0)) && all(at < restGrid.zw)) {
    return restCells[u32(at.y) * u32(restGrid.z) + u32(at.x)];
  }
  return dtCellAverage(cell * size, size);
}

fn dtLuma(c: vec3f) -> f32 {
  var v = c;
  if (dtDisplay()) {
    v = encodeDisplay(c);
  }
  return dot(v, vec3f(0.2126, 0.7152, 0.0722));
}

fn dtTone(lum: f32) -> f32 {
  let t = gridToneCurve(lum, dither.tone.x, dither.tone.y, dither.tone.z);
  return select(t, 1.0 - t, dither.style.z > 0.5);
}

fn dtMix(a: vec3f, b: vec3f, t: f32) -> vec3f {
  if (dtDisplay()) {
    let x = encodeDisplay(a);
    return decodeDisplay(x + (encodeDisplay(b) - x) * t);
  }
  return a + (b - a) * t;
}

fn dtEffectColor(avg: vec3f) -> vec3f {
  let mode = dither.anim.w;
  if (mode > 2.5) {
    return dtMix(avg, dither.fg.rgb, 0.32);
  }
  if (mode > 0.5) {
    return avg;
  }
  return dither.fg.rgb;
}

fn dtFeatures(avg: vec4f, origin: vec2f, size: f32) -> vec4f {
  var edge = 0.0;
  if (dither.ink.w > 0.5) {
    let centre = origin + size * 0.5;
    let l = movesLuma(dtSource(centre - vec2f(size, 0.0)).rgb);
    let r = movesLuma(dtSource(centre + vec2f(size, 0.0)).rgb);
    let u = movesLuma(dtSource(centre - vec2f(0.0, size)).rgb);
    let d = movesLuma(dtSource(centre + vec2f(0.0, size)).rgb);
    edge = clamp(2.6 * length(vec2f(l - r, u - d)), 0.0, 1.0);
  }
  return movesFeatures(avg.rgb, edge);
}

fn dtIsText(t: f32) -> bool {
  if (dither.style.x > 0.5) {
    return t >= dither.tone.w;
  }
  return t < dither.tone.w;
}

// Largest channel of the atlas at a glyph's tile position (0..1).
fn dtCoverage(glyph: u32, local: vec2f) -> f32 {
  if (f32(glyph) >= dither.atlas.w) {
    return 0.0;
  }
  let cols = max(dither.atlas.x, 1.0);
  let rows = max(dither.atlas.y, 1.0);
  let tile = vec2f(f32(glyph % u32(cols)), f32(glyph / u32(cols)));
  let uv = (tile + clamp(local, vec2f(0.0), vec2f(1.0))) / vec2f(cols, rows);
  let t = ditherTextSample(atlas_tex, uv, false);
  return max(max(t.r, t.g), max(t.b, t.a));
}

fn sampleLook(p: vec2f) -> vec4f {
  let ps = dither.pixelScale;
  let res = dtRes();
  let cellSize = dtCellSize();
  let drawSize = max(0.0, cellSize - dither.cell.y);
  let phraseLen = max(dither.atlas.z, 1.0);
  let cols = max(dither.grid.x, 1.0);
  let rows = max(dither.grid.y, 1.0);

  var matte = clamp(ditherTextSample(src_tex, p / res, true).a, 0.0, 1.0);
  if (matte < 10.0 / 255.0) {
    matte = 0.0;
  }
  var color = vec4f(dither.bg.rgb, matte);
  if (dither.ink.x > 0.5) {
    color = vec4f(0.0);
  }
  if (drawSize <= 0.0) {
    return color;
  }

  let frag = (floor(vec2f(ditherTextDivide(p.x, ps), ditherTextDivide(p.y, ps))) + 0.5) * ps;
  let cell = floor(vec2f(ditherTextDivide(frag.x, cellSize), ditherTextDivide(frag.y, cellSize)));
  let origin = cell * cellSize;
  let local = frag - origin;
  let avg = dtCellAt(cell, cellSize);

  // Walk back to the cell whose letter lands here.
  let fieldOn = fieldActive(field);
  let shifting = movesShift(moves);
  let movesOn = movesActive(moves);
  var source = cell;
  var letterLocal = local;
  var landed = true;
  var sourceAvg = avg;
  if (fieldOn || shifting) {
    landed = false;
    var current = cell;
    for (var step = 0u; step < opaque_count(4u); step = step + 1u) {
      let o = current * cellSize;
      var a = avg;
      if (step > 0u) {
        a = dtCellAt(current, cellSize);
      }
      sourceAvg = a;
      source = current;
      var offset = vec2f(0.0);
      if (fieldOn) {
        let n = current / vec2f(max(1.0, cols - 1.0), max(1.0, rows - 1.0));
        offset = offset + fieldScatterOffset(field, n.x, n.y, field.f1.x, vec2f(cellSize));
      }
      if (shifting) {
        offset = offset + movesOffset(moves, dtFeatures(a, o, cellSize), (o + cellSize * 0.5) / res, cellSize, res);
      }
      let q = frag - offset;
      let qCell = floor(vec2f(ditherTextDivide(q.x, cellSize), ditherTextDivide(q.y, cellSize)));
      if (all(abs(qCell - current) < vec2f(0.5))) {
        landed = true;
        letterLocal = q - o;
        break;
      }
      current = qCell;
    }
  }

  let covered = avg.a >= 10.0 / 255.0;
  let t = dtTone(dtLuma(avg.rgb));
  let gain = max(dither.hdr.x, 0.0);
  let emissive = 1.0 + (gain - 1.0) * clamp(t, 0.0, 1.0);

  // The dither lane, anchored to the picture.
  if (covered && !dtIsText(t) && local.x < drawSize && local.y < drawSize) {
    let d = max(dither.style.w, 0.0001);
    // blockTone is only compared, so a zero grain's sign cannot show; the
    // noise is finite, so a zero amount gives a zero grain.
    var b = ditherTextBlockBare(dm, frag, d, res);
    if (ditherMotionGrainAmount(dm) != 0.0) {
      b.grain = ditherTextGrain(dm, b.block);
    }
    let blockTone = clamp(dtTone(dtLuma(dtSource(b.block * d).rgb)) + b.level + b.grain, 0.0, 1.0);
    let inSquare = all(abs(frag - b.centre) <= vec2f(b.inkScale * d * 0.5));
    let style = dither.style.y;
    var filled = false;
    if (style > 3.5) {
      filled = distance(local, vec2f(cellSize * 0.5)) <= drawSize * 0.5 * clamp(t + b.level, 0.0, 1.0) * b.inkScale;
    } else if (style > 2.5) {
      filled = inSquare && blockTone >= 0.5 + b.shift;
    } else {
      let at = vec2i(b.block + ditherMotionPatternOffset(dm));
      filled = inSquare && blockTone > clamp(ditherTextBayer(style, at) + b.shift, 0.0, 1.0);
    }
    if (filled) {
      color = vec4f(dtEffectColor(avg.rgb) * emissive, matte);
    }
  }

  // The text lane.
  let inside = all(source >= vec2f(0.0)) && all(source * cellSize < res);
  if (!landed || !inside || sourceAvg.a < 10.0 / 255.0) {
    return color;
  }
  let sourceOrigin = source * cellSize;
  let sourceTone = dtTone(dtLuma(sourceAvg.rgb));
  if (!dtIsText(sourceTone)) {
    return color;
  }
  var scale = 1.0;
  if (movesOn) {
    let base = 0.625 * drawSize / cellSize;
    let n = (sourceOrigin + cellSize * 0.5) / res;
    scale = movesSizeFactor(moves, dtFeatures(sourceAvg, sourceOrigin, cellSize), base, n) * 1.6 * cellSize / drawSize;
  }
  let half = drawSize * 0.5;
  var glyphPos = half + (letterLocal - half) / max(scale, 0.05);

  var glyph = (u32(source.y) * u32(cols) + u32(source.x)) % u32(phraseLen);
  var flicker = 1.0;
  if (dither.anim.x > 0.5) {
    let l = ditherTextAnimate(glyph, u32(phraseLen), source, dither.anim.z, dither.hdr.w, dither.ticks.x,
                              dither.ticks.y);
    glyph = l.glyph;
    flicker = l.flicker;
  }

  var fieldAlpha = 1.0;
  var shade = sourceTone;
  if (fieldOn) {
    let n = source / vec2f(max(1.0, cols - 1.0), max(1.0, rows - 1.0));
    let fc = fieldCell(field, n.x, n.y, source.x, source.y, f32(glyph) / max(1.0, phraseLen - 1.0), phraseLen,
                       field.f1.x);
    if (fc.glyphIndex >= 0) {
      glyph = u32(clamp(f32(fc.glyphIndex), 0.0, phraseLen - 1.0));
    }
    fieldAlpha = fc.alpha;
    if (fc.back > 0.5) {
      glyph = u32(phraseLen - 1.0) - glyph;
    }
    if (fc.shade >= 0.0) {
      shade = fc.shade;
    }
    let c = cos(-fc.rot);
    let s = sin(-fc.rot);
    var g = glyphPos - half;
    g = vec2f(c * g.x - s * g.y, s * g.x + c * g.y);
    g.y = g.y / max(fc.flip, 0.05);
    g = g / max(fc.gapScale, 0.05);
    glyphPos = half + g;
  }
  if (any(glyphPos < vec2f(0.0)) || any(glyphPos >= vec2f(drawSize))) {
    return color;
  }

  var letter = dtEffectColor(sourceAvg.rgb);
  if (dither.ink.y > 0.5) {
    letter = fieldPaletteColor(field, shade, field.f1.x);
  }
  let sourceEmissive = 1.0 + (gain - 1.0) * clamp(sourceTone, 0.0, 1.0);
  letter = letter * sourceEmissive;

  let tilePos = glyphPos / cellSize;
  var coverage = dtCoverage(glyph, tilePos);
  let glow = dither.hdr.y;
  if (glow > 0.001) {
    let r = dither.hdr.z;
    let soft = (coverage + dtCoverage(glyph, tilePos + vec2f(r, r)) + dtCoverage(glyph, tilePos + vec2f(-r, r)) +
                dtCoverage(glyph, tilePos + vec2f(r, -r)) + dtCoverage(glyph, tilePos + vec2f(-r, -r))) * 0.2;
    coverage = clamp(coverage + max(soft - coverage, 0.0) * glow, 0.0, 1.0);
  }
  var alpha = coverage * flicker * fieldAlpha;
  if (fieldOn || shifting) {
    alpha = alpha * sourceAvg.a;
  } else {
    alpha = alpha * matte;
  }
  if (alpha > 0.0) {
    color = vec4f(dtMix(color.rgb, letter, alpha), max(color.a, alpha));
  }
  return color;
}

@fragment
fn fs_dithertext(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let n = ditherTextSubsamples(dither.pixelScale);
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    sum = sum + sampleLook(pos.xy + ditherTextSubsample(k, n));
  }
  return sum / f32(n * n);
}
