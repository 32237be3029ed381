// One level down a glow chain: a 13-tap filter of the finer level, the first
// level through a soft bright pass.

struct DownParams {
  texel: vec2f,
  threshold: f32,
  knee: f32,
  prefilter: f32,
}

@group(0) @binding(0) var<uniform> params: DownParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

fn bdTap(uv: vec2f, x: f32, y: f32) -> vec3f {
  return textureSampleLevel(src, src_sampler, uv + vec2f(x, y) * params.texel, 0.0).rgb;
}

@fragment
fn fs_down(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let e = bdTap(uv, 0.0, 0.0);
  let corners = bdTap(uv, -2.0, -2.0) + bdTap(uv, 2.0, -2.0) + bdTap(uv, -2.0, 2.0) + bdTap(uv, 2.0, 2.0);
  let sides = bdTap(uv, 0.0, -2.0) + bdTap(uv, -2.0, 0.0) + bdTap(uv, 2.0, 0.0) + bdTap(uv, 0.0, 2.0);
  let inner = bdTap(uv, -1.0, -1.0) + bdTap(uv, 1.0, -1.0) + bdTap(uv, -1.0, 1.0) + bdTap(uv, 1.0, 1.0);
  var c = e * 0.125 + corners * 0.03125 + sides * 0.0625 + inner * 0.125;
  if (params.prefilter > 0.5) {
    let mx = max(c.r, max(c.g, c.b));
    let k = clamp((mx - params.threshold) / max(params.knee, 0.000001), 0.0, 1.0);
    c *= k * k * (3.0 - 2.0 * k);
  }
  return vec4f(c, 1.0);
}
