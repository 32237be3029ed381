// A look drawn on part of the picture: its tonal range of the source.
//! import "fx/spark_field/sparkCommon.wgsl"

struct MixParams {
  mode: u32,
  opacity: f32,
  appears: u32,   // 1 highlights, 2 midtones, 3 shadows, 4 edges
  softness: f32,
  texel: vec2f,
}

@group(0) @binding(0) var<uniform> params: MixParams;
@group(0) @binding(1) var input_tex: texture_2d<f32>;
@group(0) @binding(2) var look_tex: texture_2d<f32>;
@group(0) @binding(3) var mix_sampler: sampler;

fn lmLuma(uv: vec2f) -> f32 {
  let c = textureSampleLevel(input_tex, mix_sampler, uv, 0.0).rgb;
  return clamp(sfEncode(dot(c, vec3f(0.2126, 0.7152, 0.0722))), 0.0, 1.0);
}

@fragment
fn fs_look(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let l = lmLuma(uv);
  let s = 0.05 + 0.45 * params.softness;
  var mask = 1.0;
  if (params.appears == 1u) {
    mask = smoothstep(0.6 - s, 0.6 + s, l);
  } else if (params.appears == 2u) {
    mask = smoothstep(0.25 - s, 0.25 + s, l) * (1.0 - smoothstep(0.75 - s, 0.75 + s, l));
  } else if (params.appears == 3u) {
    mask = 1.0 - smoothstep(0.4 - s, 0.4 + s, l);
  } else if (params.appears == 4u) {
    let d = params.texel * (1.0 + 3.0 * params.softness);
    let tl = lmLuma(uv + vec2f(-d.x, -d.y));
    let tc = lmLuma(uv + vec2f(0.0, -d.y));
    let tr = lmLuma(uv + vec2f(d.x, -d.y));
    let ml = lmLuma(uv + vec2f(-d.x, 0.0));
    let mr = lmLuma(uv + vec2f(d.x, 0.0));
    let bl = lmLuma(uv + vec2f(-d.x, d.y));
    let bc = lmLuma(uv + vec2f(0.0, d.y));
    let br = lmLuma(uv + vec2f(d.x, d.y));
    let gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    let gy = (bl + 2.0 * bc + br) - (tl + 2.0 * tc + tr);
    mask = smoothstep(0.8, 2.4, length(vec2f(gx, gy)));
  }
  let look = textureLoad(look_tex, vec2i(floor(frag.xy)), 0);
  return look * clamp(params.opacity, 0.0, 1.0) * mask;
}
