// The dust veil at a quarter of the frame: what the lit surfaces shed below
// them, kept from the last frame as it falls further.
//! import "fx/spark_field/sparkCommon.wgsl"

struct Veil {
  fall: vec4f,  // fall length, side drift, fall of this frame, keep
  body: vec4f,  // shadow depth, cut-out low, cut-out high
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Veil;
@group(0) @binding(2) var prep_tex: texture_2d<f32>;
@group(0) @binding(3) var prev_tex: texture_2d<f32>;
@group(0) @binding(4) var samp: sampler;

fn dvEmission(uv: vec2f) -> f32 {
  if (uv.y < 0.0 || uv.y > 1.0) { return 0.0; }
  let s = textureSampleLevel(prep_tex, samp, uv, 0.0);
  var m = 1.0;
  if (sh.tone.z > 0.5) { m = smoothstep(u.body.y, u.body.z, s.g); }
  return pow(max(s.r, 0.0), u.body.x) * mix(sh.scene.w, 1.0, m);
}

@fragment
fn fs_veil(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let seed = sh.tone.w;
  let t = sh.frame.w;
  let wind = u.fall.y * 0.8 * (0.625 * sin(11.0 * uv.x + seed + 0.13 * t) + 0.375 * sin(29.0 * uv.x + 2.0 * seed - 0.21 * t));
  let jitter = fract(52.9829189 * fract(dot(floor(frag.xy), vec2f(0.06711056, 0.00583715))));
  var shed = 0.0;
  for (var i = 0; i < 12; i++) {
    let fi = (f32(i) + jitter) / 12.0;
    let up = fi * u.fall.x + 0.012;
    shed = max(shed, dvEmission(uv - vec2f(wind * up, up)) * (1.0 - 0.72 * fi));
  }
  let fell = u.fall.z;
  let kept = textureSampleLevel(prev_tex, samp, uv - vec2f(wind * fell, fell), 0.0).r * u.fall.w;
  return vec4f(max(shed, kept), dvEmission(uv), 0.0, 1.0);
}
