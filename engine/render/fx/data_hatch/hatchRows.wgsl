// Data hatching, rows pass: the draws each row of cells takes.
//! import "fx/data_hatch/hatchShared.wgsl"

@group(0) @binding(0) var<uniform> hatch: HatchParams;
@group(0) @binding(1) var cells_tex: texture_2d<f32>;

@fragment
fn fs_hatch_rows(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let row = i32(frag.x);
  let cols = i32(hatch.cells.x);
  var sum = 0.0;
  for (var x = 0; x < cols; x = x + 1) { sum = sum + textureLoad(cells_tex, vec2i(x, row), 0).r; }
  return vec4f(sum, 0.0, 0.0, 1.0);
}
