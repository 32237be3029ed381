// Riso cell pass: one texel per screen cell of one plate: the dot's offset
// from its cell centre (cells), its radius (spacings) and its coverage.
// Separation, sound moves and the field run here once per cell. A second
// target (rgba32float) keeps each cell's centre (exact f32) for the
// composite at the picture's own size and the record's radius and coverage,
// so that the composite reads one texel a cell where the offset is 0.
//
// With mode.z set it fills the stipple's shift table instead: texel k of the
// second target holds the sound moves' offset of the stipple cell whose
// corner is o = k x max(spacing, 1) in output pixels (features read at
// o / plate.y), which the composite reads in place of working it out.
//! import "fx/riso/risoInk.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "fx/riso/risoMoves.wgsl"
//! import "fx/riso/risoField.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/half.wgsl"

struct RisoCellsParams {
  resolution: vec2f,  // source size
  counts: vec2f,      // cell map size
  grid: vec4f,        // min cell x, min cell y, columns, rows
  plate: vec4f,       // spacing (source pixels), angle, plate number, invert
  mode: vec4f,        // separation code, needs edge samples, 0, 0
  tone: vec4f,        // brightness, contrast, gamma, tone active
  rotation: vec2f,    // cosine and sine of the plate angle
}

@group(0) @binding(0) var<uniform> cells: RisoCellsParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
@group(0) @binding(6) var<storage, read> risoDisplayTable: array<f32>;

// Sound-move features at p.
fn cellFeatures(p: vec2f) -> vec4f {
  return risoMovePictureFeatures(src, p, cells.tone, cells.mode.y > 0.5, select(4u, 0u, cells.resolution.x < 0.0));
}

struct RisoCell {
  @location(0) record: vec4f,
  @location(1) centre: vec4f,
}

@fragment
fn fs_riso_cells(@builtin(position) frag: vec4f) -> RisoCell {
  let none = RisoCell(vec4f(0.0), vec4f(0.0));
  let coord = floor(frag.xy);
  let table = cells.mode.z > 0.5;
  if (!table && (coord.x >= max(1.0, cells.grid.z) || coord.y >= max(1.0, cells.grid.w))) { return none; }
  let spacing = cells.plate.x;
  let size = cells.resolution;
  let cell = cells.grid.xy + coord;
  let centre = risoWorldCenterPacked(cell, spacing, cells.rotation, size);
  var sampleAt = clamp(centre, vec2f(0.0), size - 1.0);
  var intensity = 0.0;
  var featuresAt = sampleAt;
  if (table) {
    sampleAt = coord * max(spacing, 1.0);
    featuresAt = sampleAt / cells.plate.y;
  } else {
    let source = risoSourceAt(src, sampleAt, cells.tone);
    if (source.a < 10.0 / 255.0) { return none; }
    intensity = risoSeparatedIntensity(source.rgb, cells.plate.z, cells.mode.x);
    if (cells.plate.w > 0.5) { intensity = 1.0 - intensity; }
  }

  var offset = vec2f(0.0);
  var factor = 1.0;
  if (movesActive(moves)) {
    let features = cellFeatures(featuresAt);
    let n = vec2f(reciprocalDivide(sampleAt.x, max(size.x, 1.0)), reciprocalDivide(sampleAt.y, max(size.y, 1.0)));
    offset = risoMoveOffset(moves, features, n, spacing, size);
    if (!table) { factor = min(4.0, movesSizeFactor(moves, features, 0.625, n) * 1.6); }
  }
  if (table) { return RisoCell(vec4f(0.0), vec4f(offset, 0.0, 0.0)); }
  let fld = risoFieldAtCurrent(field, sampleAt, size, intensity);
  let radius = fld.intensity * spacing * 0.72 * factor * fld.scale;
  if (radius < 0.25 || fld.alpha <= 0.001) { return none; }
  let shift = clamp(offset / spacing, vec2f(-14.0), vec2f(14.0));
  let record = roundHalf4(vec4f(shift, min(4.0, radius / spacing), fld.alpha));
  return RisoCell(record, vec4f(centre, record.zw));
}
