// The cell table of the word mosaic: each grid cell's values, once.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/word_mosaic/wordMosaicCore.wgsl"

@fragment
fn fs_wm_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cols = i32(wm.loops.z);
  let x = i32(floor(frag.x));
  let k = x / cols;
  let col = f32(x - k * cols);
  let row = floor(frag.y);
  var background = vec3f(0.0);
  if (wm.mask0.x > -0.5 && wm.mask0.x < 0.5) { background = wmBackground(); }
  return wmCellPart(wmCellAt(col, row, background, k == WM_CELL_PARTS - 1), k);
}
