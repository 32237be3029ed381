// Outline cells: one texel per cell and lane, the whole cell walked at once.
//! import "shared/wgsl/half.wgsl"
//! import "fx/outline/outlineAnalysis.wgsl"

struct CellParams {
  resolution: vec2f,
  grid: vec2f,
  cellSize: f32,
  maskMode: f32,
  maskThreshold: f32,
  maskInvert: f32,
  paperAlpha: f32,
  stride: f32,
  lanes: f32,
}

@group(0) @binding(0) var<uniform> cells: CellParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var bg_tex: texture_storage_2d<rgba16float, read>;

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let w = OlWalk(cells.resolution, cells.grid, cells.cellSize, cells.maskMode, cells.maskThreshold, cells.maskInvert,
                 cells.paperAlpha, cells.stride, cells.lanes);
  let c = olCellOf(w, i32(frag.x));
  let cy = clamp(i32(frag.y), 0, max(1, i32(w.grid.y)) - 1);
  let tone = c.y > 0;
  let r = olCellRect(w, c.x, cy);
  let walked = olStrided(r.w - r.y, max(1, i32(w.stride)));
  let settle = !tone && w.paperAlpha > 0.001;
  let probe = textureLoad(bg_tex, vec2i(0)).rgb;
  return roundHalf4(olFinish(w, olWalkCell(w, src, probe, c.x, cy, tone, 0, walked, settle), tone));
}
