// Dithered text, cells pass: the average colour of every cell a pixel can
// fall in worked out once into the table the classic program reads. Drawn
// over a target of at least columns x rows texels.
//! import "fx/dithertext/dithertextClassic.wgsl"

@group(0) @binding(8) var<storage, read_write> restCells: array<vec4f>;

@fragment
fn fs_dithertext_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  let size = dtCellSize();
  restCells[at.y * u32(restGrid.z) + at.x] = dtCellAverage((vec2f(at) + restGrid.xy) * size, size);
  return vec4f(0.0);
}
