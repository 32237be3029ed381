// Pattern at rest, raster program, first pass: every lattice cell a pixel of
// the frame can fall in shaded once (tone, edge, field motion, sound moves,
// tile) into the table the pixel pass reads, instead of once for every pixel
// of the cell. Drawn over a target of at least columns x rows texels.
//! import "fx/pattern/patternFrame.wgsl"
//! import "fx/pattern/patternShade.wgsl"
//! import "fx/pattern/patternRestCell.wgsl"

override PATTERN_CANVAS: bool = false;

@group(0) @binding(5) var<storage, read_write> restCells: array<PatternRestCell>;

@fragment
fn fs_pattern_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  let s = patternShadeCell(vec2f(at) + restGrid.xy, params.loops);
  restCells[at.y * u32(restGrid.z) + at.x] = patternRestRecord(s);
  return vec4f(0.0);
}
