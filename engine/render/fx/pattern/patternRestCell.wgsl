// Pattern at rest, raster programs: the table of shaded cells the cells pass
// fills and the pixel pass reads, one 48-byte record per lattice cell, row
// by row over "restGrid" (first column, first row, columns, rows).
//! import "fx/pattern/patternFrame.wgsl"
//! import "fx/pattern/patternShade.wgsl"

struct PatternRestCell {
  place: vec4f,  // placed corner x, y, cell scale, tile id
  ink: vec4f,    // ink rgb, alpha
  drawn: vec4f,  // x: 1 when the cell draws its tile
}

@group(0) @binding(6) var<uniform> restGrid: vec4f;

fn patternRestRecord(s: PatternShade) -> PatternRestCell {
  return PatternRestCell(vec4f(s.placed, s.scale, f32(s.tile)), vec4f(s.ink, s.alpha),
                         vec4f(select(0.0, 1.0, s.drawn), 0.0, 0.0, 0.0));
}

fn patternRestShade(r: PatternRestCell) -> PatternShade {
  return PatternShade(r.drawn.x > 0.5, r.place.xy, r.place.z, r.ink.rgb, r.ink.a, u32(r.place.w));
}
