// Block mosaic, first pass: every coarse block's split and samples worked out
// once into the table the pixel pass reads, instead of once for every pixel
// of the block. Drawn over a target of at least columns x rows texels.
//! import "fx/block_mosaic/blockMosaicCell.wgsl"

@group(0) @binding(5) var<storage, read_write> restCells: array<BlockRestCell>;

@fragment
fn fs_blockMosaic_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  restCells[at.y * u32(restGrid.z) + at.x] = blockRestRecord(vec2f(at) + restGrid.xy);
  return vec4f(0.0);
}
