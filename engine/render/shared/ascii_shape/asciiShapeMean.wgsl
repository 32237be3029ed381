// Shape engine, means pass: the mean luminance of the 5 x 5 cells around
// each cell (indices clamped to the grid), for the detail boost.
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/ascii_shape/asciiShapeCommon.wgsl"

@group(0) @binding(0) var<uniform> shape: ShapeParams;
@group(0) @binding(1) var cell_tex: texture_2d<f32>;

@fragment
fn fs_mean(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = vec2i(floor(frag.xy));
  let last = vec2i(i32(shape.grid.x), i32(shape.grid.y)) - 1;
  var sum = 0.0;
  for (var y = -2; y <= 2; y = y + 1) {
    for (var x = -2; x <= 2; x = x + 1) {
      sum = sum + asciiLuminance(textureLoad(cell_tex, clamp(c + vec2i(x, y), vec2i(0), last), 0).rgb);
    }
  }
  return vec4f(sum * 0.0399999991, 0.0, 0.0, 1.0);
}
