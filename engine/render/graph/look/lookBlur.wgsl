// One direction of a 25-tap Gaussian halo blur.
//! import "graph/look/lookColor.wgsl"

struct LookBlur {
  size: vec2f,
  sigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
};

@group(0) @binding(0) var<uniform> blur: LookBlur;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

@fragment
fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let sigma = max(0.1, blur.sigma);
  let step = max(1.0, 3.0 * sigma / 12.0);
  // Taps i and -i have the same weight: each is worked out once.
  var weights: array<f32, 13>;
  for (var k = 0; k <= 12; k = k + 1) {
    let offset = f32(k) * step;
    weights[k] = exp(-0.5 * offset * offset / (sigma * sigma));
  }
  var colour = vec3f(0.0);
  var alpha = 0.0;
  var total = 0.0;
  for (var i = -12; i <= 12; i = i + 1) {
    let offset = f32(i) * step;
    let tap = uv + axis * offset;
    let weight = weights[abs(i)];
    let s = textureSampleLevel(src, src_sampler, clamp(tap, vec2f(0.0), vec2f(1.0)), 0.0);
    var c = s.rgb;
    if (blur.first > 0.5) { c = look_glow_colour(c, blur.bg); }
    let inside = all(tap >= vec2f(0.0)) && all(tap <= vec2f(1.0));
    colour = colour + select(vec3f(0.0), c, inside) * weight;
    alpha = alpha + s.a * weight;
    total = total + weight;
  }
  let norm = max(total, 0.0001);
  return vec4f(colour / norm, select(1.0, alpha / norm, blur.alphaMask > 0.5));
}
