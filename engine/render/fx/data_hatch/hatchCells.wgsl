// Data hatching, cells pass: one texel per cell = (1 when the cell takes a
// draw, luma, alpha, 1 when the cell is skipped). HATCH_CANVAS is switched
// off in the text for a source of the output's size.
//! import "fx/data_hatch/hatchShared.wgsl"

const HATCH_CANVAS: bool = true;

@group(0) @binding(0) var<uniform> hatch: HatchParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;

@fragment
fn fs_hatch_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let b = hatchBytes(hatchCellTexel(hatch, src_tex, floor(frag.xy), HATCH_CANVAS));
  if (hatchSkipped(hatch, b.a)) { return vec4f(0.0, 0.0, 0.0, 1.0); }
  let luma = hatchLuma(b);
  let alpha = select(1.0, b.a, hatch.mode.y > 0.5);
  return vec4f(select(0.0, 1.0, hatchConsumes(hatch, luma)), luma, alpha, 0.0);
}
