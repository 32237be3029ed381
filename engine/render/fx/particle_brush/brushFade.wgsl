// The particle brush's trail fade: the last trail, blurred toward its four
// neighbours and dimmed, less a floor that stops faint trails living forever.

struct BrushFade {
  decay: f32,
  diffuse: f32,
  floorV: f32,
  pad: f32,
  texel: vec2f,
}

@group(0) @binding(0) var<uniform> fade: BrushFade;
@group(0) @binding(1) var hist_tex: texture_2d<f32>;
@group(0) @binding(2) var hist_samp: sampler;

@fragment
fn fs_fade(@location(0) uv: vec2f) -> @location(0) vec4f {
  let c = textureSampleLevel(hist_tex, hist_samp, uv, 0.0);
  let tx = vec2f(fade.texel.x, 0.0);
  let ty = vec2f(0.0, fade.texel.y);
  let n = (textureSampleLevel(hist_tex, hist_samp, uv - tx, 0.0) + textureSampleLevel(hist_tex, hist_samp, uv + tx, 0.0) +
           textureSampleLevel(hist_tex, hist_samp, uv - ty, 0.0) + textureSampleLevel(hist_tex, hist_samp, uv + ty, 0.0)) *
          0.25;
  let v = (c + (n - c) * fade.diffuse) * fade.decay;
  return max(v - fade.floorV, vec4f(0.0));
}
