// Outline cells, split: the bands of each cell added in order and finished
// as the single pass finishes a cell that never settled early.
//! import "shared/wgsl/half.wgsl"
//! import "fx/outline/outlineAnalysis.wgsl"
//! import "fx/outline/outlineCellParams.wgsl"

@group(0) @binding(0) var<uniform> cells: CellParams;
@group(0) @binding(1) var color_tex: texture_2d<f32>;
@group(0) @binding(2) var counts_tex: texture_2d<f32>;

@fragment
fn fs_finish(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let w = olSplitWalk(cells);
  let slices = max(1, i32(cells.slices));
  let x = i32(frag.x);
  let cy = i32(frag.y);
  var s = OlSums(vec3f(0.0), 0.0, 0, 0, -1);
  for (var k = 0; k < slices; k++) {
    let at = vec2i(x, cy * slices + k);
    let colour = textureLoad(color_tex, at, 0);
    let counts = textureLoad(counts_tex, at, 0);
    s.rgb += colour.rgb;
    s.alpha += colour.a;
    s.hits += i32(counts.x);
    s.count += i32(counts.y);
  }
  return roundHalf4(olFinish(w, s, olCellOf(w, x).y > 0));
}
