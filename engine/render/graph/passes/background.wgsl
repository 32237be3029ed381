// Fills the scene with one colour (linear straight RGBA).

struct BackgroundParams {
  color: vec4f,
}

@group(0) @binding(0) var<uniform> background: BackgroundParams;

@fragment
fn fs_background(@location(0) uv: vec2f) -> @location(0) vec4f {
  return background.color;
}
