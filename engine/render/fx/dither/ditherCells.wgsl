// Dither cells, for the moving-cell path and the paint at rest: one fragment
// of the grid target per cell of the batch places the cell's dot and
// colours it, exactly as the paint would, and stores its record.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherCellPaint.wgsl"
//! import "fx/dither/ditherCell.wgsl"

@group(0) @binding(5) var<storage, read_write> cells: array<DitherCell>;
@group(0) @binding(6) var<uniform> range: vec2u;  // first cell, cells in the batch
@group(0) @binding(7) var<storage, read> tones: array<f32>;

fn diffusedTone(decision: vec2f) -> f32 {
  let i = diffusionIndex(params, decision);
  if (i < 0) {
    return -1.0;
  }
  return tones[i];
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let index = u32(frag.y) * 256u + u32(frag.x);
  if (index >= range.y) {
    return vec4f(0.0);
  }
  let number = index + range.x;
  let columns = u32(max(ditherColumns(), 1.0));
  let cell = vec2f(f32(number % columns), f32(number / columns));
  let cs = params.cell.x;
  let reach = ditherReach();
  let dot = ditherPlacedDot(cell, reach);
  let origin = ditherCellOrigin(cell);
  let color = cellPaintColor(cell, origin + floor(cs / 2.0), diffusedTone(ditherDecisionOf(cell)));
  let clip = vec4f((cell - reach.radius) * cs, (cell + reach.radius + 1.0) * cs);
  cells[index] = DitherCell(dot, color, clip);
  return vec4f(0.0);
}
