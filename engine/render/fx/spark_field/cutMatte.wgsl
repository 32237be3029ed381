// The layer's own cut as the matte: its alpha in red.

@group(0) @binding(0) var cut_tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;

@fragment
fn fs_cut(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  return vec4f(textureSampleLevel(cut_tex, samp, uv, 0.0).a, 0.0, 0.0, 1.0);
}
