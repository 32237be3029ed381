// The voronoi cells pass: one fragment per lattice cell the frame's pixels
// can reach works out its seeded corners and swim once, for the fill pass
// to read. The fragment's own colour is never read.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/voronoi/voronoiCell.wgsl"

@group(0) @binding(3) var<storage, read_write> table: VoronoiCellTable;

@fragment
fn fs_voronoi_cells(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let at = vec2i(floor(fragPos.xy));
  if (any(at >= table.head.xy)) { return vec4f(0.0); }
  let c = voronoiPitch();
  let index = vec2f(at + table.head.zw);
  let cell = voronoiCell(index, c, exact_div(c, params.pixelScale), vec2f(0.0), false);
  table.cells[u32(at.y * table.head.x + at.x)] =
      VoronoiCellRecord(vec4f(cell.k[0], cell.k[1]), vec4f(cell.k[2], cell.k[3]),
                        vec4f(cell.draws[0], cell.draws[1], cell.swim));
  return vec4f(0.0);
}
