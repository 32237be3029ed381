// Marks draw, what the plain and field-cache draws share: their common
// bindings, the moved sample point, the cell search ring, the background
// plate and the composite of one cell's mark. Each draw finds the cells
// around a pixel and the field's values for each in its own way.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var cells_tex: texture_2d<f32>;
@group(0) @binding(4) var rgb_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
@group(0) @binding(11) var shift_tex: texture_2d<f32>;
@group(0) @binding(12) var marks_tex: texture_2d<f32>;

// marksRowShift of a row, from the row pass's first column. Rows past it
// lie outside the grid, where no cell is drawn and the shift is not read.
fn marksRowShiftAt(row: f32) -> f32 {
  let inside = row >= 0.0 && row < f32(textureDimensions(shift_tex).y);
  if (!inside) { return 0.0; }
  return textureLoad(shift_tex, marksCellTexel(vec2f(0.0, row)), 0).x;
}

// The row pass's frame quotients: 0 exact_div(1, cell width), 1
// exact_div(1, cell height), 2 marksSourceScale(src_tex).
fn marksFrameQuotient(k: i32) -> f32 {
  return textureLoad(shift_tex, vec2i(1, k), 0).x;
}

fn marksSearchRing() -> i32 {
  var r = 1;
  if (mp.grid.x > 1.25 || abs(mp.motion.y) > min(mp.cell.x, mp.cell.y) * 0.5) { r = 2; }
  if (field.f2.y > 0.001) { r = 3; }
  return r;
}

// The point the cell search starts from: the pixel, shifted back by the
// sound moves of the cell it lands in (twice).
fn marksMovedPoint(position: vec2f) -> vec2f {
  var wp = position;
  if (movesShift(moves)) {
    let start = wp;
    let scale = marksFrameQuotient(2);
    for (var k = 0; k < marksTwo(); k = k + 1) {
      let origin = floor(wp / mp.cell) * mp.cell;
      wp = start - movesOffset(moves, marksFeatures(src_tex, moves, origin, scale), origin / mp.resolution, mp.cell.y,
                               mp.resolution);
    }
  }
  return wp;
}

// The background plate under the layer's matte (`alpha`, the picture's
// there); nothing in the glow-only picture.
fn marksPlate(alpha: f32, glowOnly: bool) -> vec4f {
  var matte = clamp(alpha, 0.0, 1.0);
  if (matte < 10.0 / 255.0) { matte = 0.0; }
  var colour = vec4f(mp.bg.rgb, clamp(mp.bg.a, 0.0, 1.0) * matte);
  if (glowOnly) { colour = vec4f(0.0); }
  return colour;
}

// `colour` with the mark of `cell` (its analysis texel `info`, its field
// values `fld`, its centre and glyph or seed from the cell marks pass) seen
// from the moved point `wp` laid over it; `colour` itself where the cell
// draws nothing at this point.
fn marksCellOver(colour: vec4f, cell: vec2f, info: vec4f, fld: MarksField, wp: vec2f, R: i32, rowShift: f32,
                 glowOnly: bool, growthTex: texture_2d<f32>) -> vec4f {
  var zone = info.x;
  if (fld.on) { zone = marksZoneForIntensity(fld.zoneTone); }
  if (!marksZoneVisible(zone)) { return colour; }
  if (glowOnly && !marksZoneGlows(zone)) { return colour; }

  let ci = marksCellTexel(cell);
  let rgb = textureLoad(rgb_tex, ci, 0);
  let cellOrigin = vec2f(cell.x * mp.cell.x + rowShift, cell.y * mp.cell.y);
  let marks = textureLoad(marks_tex, ci, 0);
  let centre = marks.xy;
  var point = wp;
  if (movesActive(moves)) {
    let cap = clamp((f32(R) + 0.35) / max(0.72 * marksZoneScale(zone) * mp.grid.x, 0.001), 1.0, 1.5);
    let growth = min(max(textureLoad(growthTex, ci, 0).x, 1.0), cap);
    if (growth > 1.0) {
      let c = centre + fld.scatter;
      point = c + (wp - c) / growth;
    }
  }
  var ink: f32;
  if (marksDrawsGlyphs()) {
    ink = marksGlyphCoverageAt(atlas_tex, atlas_sampler, u32(marks.z), zone, centre, point, fld);
  } else {
    ink = marksSymbolCoverageAt(marks.z, zone, centre, point, fld);
  }
  var alpha = clamp(ink, 0.0, 1.0) * fld.alpha;
  if (alpha <= 0.0001) { return colour; }
  let inkBase = marksZoneMix(zone);
  let audioInk = movesSizeFactor(moves, marksFeatures(src_tex, moves, cellOrigin, marksFrameQuotient(2)), inkBase,
                                 cellOrigin / mp.resolution);
  alpha = alpha * clamp(audioInk / max(inkBase, 0.05), 0.0, 1.0);
  if (alpha <= 0.0001) { return colour; }
  var markColour = marksColor(rgb.rgb, audioInk, marksEmissive(zone));
  if (fld.shade >= 0.0) { markColour = fieldPaletteColor(field, fld.shade, mp.hdr.z) * marksEmissive(zone); }
  return marksOver(colour, markColour, alpha);
}

// The fine draw's n x n sub-samples below a pixel scale of 1 (n <= 4, none
// when n < 1): how many, sub-sample k (row by row) as an offset from the
// pixel centre, a sample added to the sum `acc` (premultiplied rgb, alpha)
// and the pixel from the sum.
fn marksFineCount() -> i32 {
  return i32(min(4.0, ceil(1.0 / marksScale())));
}

fn marksFineSamples(n: i32) -> i32 {
  return select(0, n * n, n > 0);
}

fn marksFineOffset(k: i32, n: i32) -> vec2f {
  return (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
}

fn marksFineAdd(acc: vec4f, c: vec4f) -> vec4f {
  return vec4f(acc.rgb + c.rgb * c.a, acc.a + c.a);
}

fn marksFineMean(acc: vec4f, n: i32) -> vec4f {
  return vec4f(acc.rgb / max(acc.a, 0.00001), acc.a / f32(n * n));
}
