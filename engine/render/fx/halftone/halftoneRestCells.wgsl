// Halftone at rest, first pass: the candidate dot of every lattice cell a
// pixel of the frame can look at, one record per cell, row by row over
// "restGrid". The pixel pass then reads each dot instead of working it out
// again for every pixel that looks at it.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneRestTable.wgsl"

// Drawn over a target of at least columns x (rows + 1) texels, one per cell
// and the frame's record in the first texel of the row after them.
@fragment
fn fs_rest_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (!htRestCellTexel(at)) { return vec4f(0.0); }
  let mark = candidateDot(vec2f(at) + restGrid.xy, htLimits());
  htRestCellStore(at, mark);
  return vec4f(0.0);
}
