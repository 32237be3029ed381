// Ascii, temporal smoothing of the cell grid: this frame's cells mixed with
// last frame's smoothed cells, rounded to binary16.
//! import "shared/wgsl/half.wgsl"

struct SmoothParams {
  values: vec4f,
}

@group(0) @binding(0) var<uniform> smoothing: SmoothParams;
@group(0) @binding(1) var fresh_tex: texture_2d<f32>;
@group(0) @binding(2) var history_tex: texture_2d<f32>;

@fragment
fn fs_smooth(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = vec2i(floor(frag.xy));
  let fresh = textureLoad(fresh_tex, p, 0);
  if (smoothing.values.y < 0.5) { return fresh; }
  let amount = clamp(smoothing.values.x, 0.0, 0.9);
  let history = textureLoad(history_tex, p, 0);
  return roundHalf4(fresh * (1.0 - amount) + history * amount);
}
