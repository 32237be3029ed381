// The bloom added back onto the lit picture, with a red halation fringe
// round bright edges.

struct Add {
  amount: vec4f,  // glow, threshold, knee, halation
  gains: vec4f,   // finer levels, chain, 0, 0
}

@group(0) @binding(0) var<uniform> add: Add;
@group(0) @binding(1) var scene_tex: texture_2d<f32>;
@group(0) @binding(2) var bloom_tex: texture_2d<f32>;
@group(0) @binding(3) var linear_sampler: sampler;

fn brightPass(c: vec3f, threshold: f32, knee: f32) -> vec3f {
  let peak = max(c.r, max(c.g, c.b));
  let t = clamp((peak - threshold) / max(knee, 0.000001), 0.0, 1.0);
  return c * t * t * (3.0 - 2.0 * t);
}

@fragment
fn fs_add(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let scene = textureLoad(scene_tex, vec2i(floor(frag.xy)), 0);
  let bloom = textureSampleLevel(bloom_tex, linear_sampler, uv, 0.0).rgb;
  let added = (bloom * add.gains.y + brightPass(scene.rgb, add.amount.y, add.amount.z) * add.gains.x) * add.amount.x;
  var out = scene.rgb + added;
  if (add.amount.w > 0.0) {
    let b = max(bloom * add.gains.y, vec3f(0.0));
    let fringe = (0.2126 * b.r + 0.7152 * b.g + 0.0722 * b.b) * add.amount.w;
    out += vec3f(1.0, 0.32, 0.12) * fringe * max(vec3f(0.0), 1.0 - out);
  }
  return vec4f(out, scene.a);
}
