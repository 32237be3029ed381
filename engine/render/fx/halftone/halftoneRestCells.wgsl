// Halftone at rest, first pass: the candidate dot of every lattice cell a
// pixel of the frame can look at, one record per cell, row by row over
// "restGrid". The pixel pass then reads each dot instead of working it out
// again for every pixel that looks at it.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneRestCell.wgsl"

@group(0) @binding(4) var<storage, read_write> restCells: array<HtRestCell>;
@group(0) @binding(5) var<uniform> restGrid: vec4f;  // first column, first row, columns, rows

// Drawn over a target of at least columns x (rows + 1) texels, one per cell
// and the frame's record in the first texel of the row after them.
@fragment
fn fs_rest_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (at.x == 0u && f32(at.y) == restGrid.w) {
    restCells[at.y * u32(restGrid.z)] = htFrameRecord();
    return vec4f(0.0);
  }
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  let mark = candidateDot(vec2f(at) + restGrid.xy, htLimits());
  restCells[at.y * u32(restGrid.z) + at.x] = HtRestCell(vec4f(mark.centre, mark.radius, mark.reach),
                                                        vec4f(mark.ink, mark.alpha), select(0.0, 1.0, mark.live));
  return vec4f(0.0);
}
