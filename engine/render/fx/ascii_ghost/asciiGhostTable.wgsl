// Ascii ghost, the cells' glyphs: every cell's glyph worked out once a frame
// into the table the composition reads, instead of once for every pixel
// near the cell. Drawn over a target of at least columns x rows texels.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"
//! import "fx/ascii_ghost/asciiGhostCell.wgsl"

@group(0) @binding(0) var<uniform> ag: AgParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var cell_tex: texture_2d<f32>;
@group(0) @binding(4) var<storage, read_write> ag_table: array<AgCell>;

@fragment
fn fs_table(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  let columns = u32(ag.size.z);
  if (at.x >= columns || at.y >= u32(ag.size.w)) { return vec4f(0.0); }
  ag_table[at.y * columns + at.x] =
      agCell(ag, field, moves, textureLoad(cell_tex, vec2i(at), 0), f32(at.x), f32(at.y));
  return vec4f(0.0);
}
