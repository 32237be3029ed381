// Kilim carpet, first pass: every stitch cell a pixel of the frame can fall
// in worked out once into the table the pixel pass reads, instead of once for
// every pixel of the cell. Drawn over a target of at least columns x rows
// texels.
//! import "fx/kilim/kilimStitch.wgsl"

@group(0) @binding(5) var<storage, read_write> restCells: array<KilimRestCell>;

@fragment
fn fs_kilim_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  restCells[at.y * u32(restGrid.z) + at.x] = kilimRestRecord(kilimCellAt(vec2f(at) + restGrid.xy));
  return vec4f(0.0);
}
