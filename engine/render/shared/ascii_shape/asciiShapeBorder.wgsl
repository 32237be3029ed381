// Shape engine, border pass (one texel): 1 when most cells on the grid's
// border would take ink, so that "ink follows" can turn the tones over.
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/ascii_shape/asciiShapeCommon.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> shape: ShapeParams;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;

fn borderInked(at: vec2i) -> f32 {
  let lum = asciiLuminance(textureLoad(cell_tex, at, 0).rgb);
  return select(0.0, 1.0, 1.0 - asciiAdjustTone(ascii, lum) > 0.5);
}

@fragment
fn fs_border(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  _ = frag;
  let cols = i32(shape.grid.x);
  let rows = i32(shape.grid.y);
  var count = 0.0;
  var inked = 0.0;
  for (var x = 0; x < cols; x = x + 1) {
    inked = inked + borderInked(vec2i(x, 0));
    count = count + 1.0;
    if (rows > 1) {
      inked = inked + borderInked(vec2i(x, rows - 1));
      count = count + 1.0;
    }
  }
  for (var y = 1; y < rows - 1; y = y + 1) {
    inked = inked + borderInked(vec2i(0, y));
    count = count + 1.0;
    if (cols > 1) {
      inked = inked + borderInked(vec2i(cols - 1, y));
      count = count + 1.0;
    }
  }
  return vec4f(select(0.0, 1.0, 2.0 * inked > count), 0.0, 0.0, 1.0);
}
