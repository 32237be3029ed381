// One level up the glow chain: the level plus the coarser result through a
// 3 x 3 tent.

struct UpParams {
  texel: vec2f,
  radius: f32,
  gain: f32,
  tint: vec3f,
  lowTint: vec3f,
}

@group(0) @binding(0) var<uniform> params: UpParams;
@group(0) @binding(1) var base: texture_2d<f32>;
@group(0) @binding(2) var low: texture_2d<f32>;
@group(0) @binding(3) var up_sampler: sampler;

fn buTap(uv: vec2f, x: f32, y: f32) -> vec3f {
  return textureSampleLevel(low, up_sampler, uv + vec2f(x, y) * params.texel * params.radius, 0.0).rgb;
}

@fragment
fn fs_up(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let corners = buTap(uv, -1.0, -1.0) + buTap(uv, 1.0, -1.0) + buTap(uv, -1.0, 1.0) + buTap(uv, 1.0, 1.0);
  let sides = buTap(uv, 0.0, -1.0) + buTap(uv, -1.0, 0.0) + buTap(uv, 1.0, 0.0) + buTap(uv, 0.0, 1.0);
  let tent = (corners + 2.0 * sides + 4.0 * buTap(uv, 0.0, 0.0)) / 16.0;
  let b = textureSampleLevel(base, up_sampler, uv, 0.0).rgb;
  return vec4f(b * params.tint + tent * params.lowTint * params.gain, 1.0);
}
