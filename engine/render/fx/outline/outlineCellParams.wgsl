// Outline cells, split: the cells block of the rows and finish programs.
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
  slices: f32,
}

fn olSplitWalk(c: CellParams) -> OlWalk {
  return OlWalk(c.resolution, c.grid, c.cellSize, c.maskMode, c.maskThreshold, c.maskInvert, c.paperAlpha, c.stride,
                c.lanes);
}
