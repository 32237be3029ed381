// The emitted marks become light: a soft-knee bright pass, the rim light at
// the subject's edge and the highlights' bloom. Linear light out.
//! import "fx/spark_field/sparkCommon.wgsl"

struct Light {
  at: vec4f,    // half a light texel x, y, threshold, knee
  rim: vec4f,
  tone: vec4f,
}

@group(0) @binding(0) var<uniform> light: Light;
@group(0) @binding(1) var emit_tex: texture_2d<f32>;
@group(0) @binding(2) var prep_tex: texture_2d<f32>;
@group(0) @binding(3) var mid_tex: texture_2d<f32>;
@group(0) @binding(4) var samp: sampler;

fn ltTap(uv: vec2f) -> vec3f {
  return sfDecode3(clamp(textureSampleLevel(emit_tex, samp, uv, 0.0).rgb, vec3f(0.0), vec3f(1.6)));
}

@fragment
fn fs_light(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let d = light.at.xy;
  let c = (ltTap(uv + vec2f(-d.x, -d.y)) + ltTap(uv + vec2f(d.x, -d.y)) + ltTap(uv + vec2f(-d.x, d.y)) +
           ltTap(uv + vec2f(d.x, d.y))) * 0.25;
  let mx = max(c.r, max(c.g, c.b));
  let k = clamp((mx - light.at.z) / max(light.at.w, 0.000001), 0.0, 1.0);
  var o = c * (k * k * (3.0 - 2.0 * k));
  let pr = textureSampleLevel(prep_tex, samp, uv, 0.0);
  // A rim of 0 adds +0 (its other factors are finite), which changes only an
  // o of -0, to +0; the tone term after it does the same when no tone lane
  // has its sign bit set (hl * hl >= +0): only then is the rim skipped.
  let toneSigned = any((bitcast<vec3u>(light.tone.rgb) & vec3u(0x80000000u)) != vec3u(0u));
  if (any(light.rim.rgb != vec3f(0.0)) || toneSigned) {
    let md = textureSampleLevel(mid_tex, samp, uv, 0.0);
    let out = 1.0 - md.g;
    o += light.rim.rgb * pr.g * out * out * 7.0;
  }
  let hl = smoothstep(0.45, 0.95, pr.r);
  o += light.tone.rgb * hl * hl;
  return vec4f(o, 1.0);
}
