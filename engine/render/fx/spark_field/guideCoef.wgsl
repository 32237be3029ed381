// The guided filter's line per texel from the local means.

struct Guide {
  v: vec4f,  // strength, eps
}

@group(0) @binding(0) var<uniform> guide: Guide;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;

@fragment
fn fs_coef(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let m = textureSampleLevel(src, samp, uv, 0.0);
  let var_i = max(m.b - m.r * m.r, 0.0);
  let cov = m.a - m.r * m.g;
  let a = cov / (var_i + guide.v.y);
  return vec4f(a, m.g - a * m.r, m.g, 1.0);
}
