// Halftone cells pass: the candidate dot of every lattice cell of one batch,
// written as one record per cell for the forward draw.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneCell.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"

@group(0) @binding(4) var<storage, read_write> cells: array<HalftoneCell>;
@group(0) @binding(5) var<uniform> cellGrid: vec4f;  // first column, first row, columns, rows
@group(0) @binding(6) var<uniform> range: vec2<u32>;  // first cell of the batch, cells in it

@fragment
fn fs_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let index = u32(p.y) * 256u + u32(p.x);
  if (index >= range.y) { return vec4f(0.0); }
  cells[index] = HalftoneCell(vec4f(0.0), vec4f(0.0), vec4f(0.0), vec4f(0.0));
  let global = index + range.x;
  let columns = u32(max(cellGrid.z, 1.0));
  let cell = vec2f(f32(global % columns), f32(global / columns)) + cellGrid.xy;
  let limit = htLimits();
  let mark = candidateDot(cell, limit);
  if (mark.live) {
    cells[index] = HalftoneCell(vec4f(mark.centre, mark.radius, mark.reach), vec4f(mark.ink, mark.alpha),
                                vec4f(htHaloSpread(), params.inkGlow, params.gain.w, 1.0), vec4f(cell, limit));
  }
  return vec4f(0.0);
}
