// Ascii, the inverse path's cells pass: the shading of every cell worked
// out once into the table the glyph pass reads, instead of once for every
// pixel of the cell. Drawn over a target of at least columns x rows texels.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "fx/ascii/asciiShade.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(5) var spill_near_tex: texture_2d<f32>;
@group(0) @binding(6) var spill_far_tex: texture_2d<f32>;
@group(0) @binding(9) var shape_tex: texture_2d<f32>;
@group(0) @binding(10) var<storage, read_write> restCells: array<AsciiRestCell>;
@group(0) @binding(11) var<uniform> restGrid: vec4f;

@fragment
fn fs_ascii_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= restGrid.z || f32(at.y) >= restGrid.w) { return vec4f(0.0); }
  let s = asciiShadeCell(ascii, field, cell_tex, spill_near_tex, spill_far_tex, shape_tex, vec2i(at));
  restCells[at.y * u32(restGrid.z) + at.x] = asciiRestRecord(s);
  return vec4f(0.0);
}
