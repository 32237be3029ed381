// The full-size pass: relights the picture through a cubic B-spline of the
// small light and gel maps, lays the fog behind dark things and adds half a
// code value of fixed noise.
//! import "fx/light_play/lightCommon.wgsl"

struct Final {
  look: vec4f,    // dark exponent, grid width, grid height, 0
  shape: vec4f,   // everywhere, top, white from, white to
  colour: vec4f,  // gel on, fog move, 0, 0
}

@group(0) @binding(0) var<uniform> fin: Final;
@group(0) @binding(1) var picture: texture_2d<f32>;
@group(0) @binding(2) var light: texture_2d<f32>;
@group(0) @binding(3) var gel_map: texture_2d<f32>;
@group(0) @binding(4) var linear_sampler: sampler;
@group(0) @binding(5) var<storage, read> rig: Rig;

// Four linear taps that make the 16-tap cubic B-spline; texel centres at
// i + 0.5, so the pair (i - 1, i) meets at i - 0.5 + w1 / g0.
fn smoothMap(t: texture_2d<f32>, uv: vec2f) -> vec4f {
  let size = fin.look.yz;
  let at = uv * size - 0.5;
  let i = floor(at);
  let f = at - i;
  let f2 = f * f;
  let f3 = f2 * f;
  let w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  let w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  let w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  let w3 = f3 / 6.0;
  let g0 = w0 + w1;
  let g1 = w2 + w3;
  let h0 = (i - 0.5 + w1 / g0) / size;
  let h1 = (i + 1.5 + w3 / g1) / size;
  let a = textureSampleLevel(t, linear_sampler, vec2f(h0.x, h0.y), 0.0) * g0.x +
          textureSampleLevel(t, linear_sampler, vec2f(h1.x, h0.y), 0.0) * g1.x;
  let b = textureSampleLevel(t, linear_sampler, vec2f(h0.x, h1.y), 0.0) * g0.x +
          textureSampleLevel(t, linear_sampler, vec2f(h1.x, h1.y), 0.0) * g1.x;
  return a * g0.y + b * g1.y;
}

fn hash(p: vec2f) -> f32 {
  var q = fract(vec3f(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}

@fragment
fn fs_final(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let xy = floor(frag.xy);
  let input = loadClamped(picture, vec2i(xy));
  let c = max(input.rgb, vec3f(0.0));
  let L = smoothMap(light, uv);
  let m = clamp(L.r, 0.0, 1.0);
  let e = m + fin.shape.x * (1.0 - m);
  if (e < 0.00007 && L.g <= 0.0 && L.b <= 0.0 && L.a <= 0.0) { return vec4f(0.0, 0.0, 0.0, input.a); }
  let luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  let peak = max(c.r, max(c.g, c.b));
  let n = clamp(0.5 * (luma + peak) / max(rig.white, 0.001), 0.001, 1.0);
  let open = 1.0 - e;
  let open2 = open * open;
  let open8 = open2 * open2 * open2 * open2;
  var lit = c * pow(n, fin.look.x * open2 * (1.0 + 3.0 * open8)) * e;
  if (fin.shape.y != 1.0) { lit *= 1.0 + (fin.shape.y - 1.0) * smooth01(fin.shape.z, fin.shape.w, n); }
  if (fin.colour.x > 0.5) {
    let gel = smoothMap(gel_map, uv);
    lit *= mix(max(gel.rgb, vec3f(0.0)), vec3f(1.0), e * e * e);
  }
  let t = clamp((rig.key - 0.08) / 0.27, 0.0, 1.0);
  let fl = 0.7 + (0.005 - 0.7) * t * t * (3.0 - 2.0 * t);
  let front = mix(fl, 1.0, smooth01(0.08, 0.6, n));
  let hue = mix(vec3f(1.0), c / max(peak, 0.001), smooth01(0.01, 0.08, peak));
  var fog = max(L.gba, vec3f(0.0)) * front * hue;
  if (fin.colour.y > 0.0) { fog *= mix(1.0, smooth01(0.1, 0.5, n), fin.colour.y * (1.0 - fl)); }
  var out = lit + fog * max(vec3f(0.0), 1.0 - lit);
  let dither = (hash(xy) + hash(xy + 17.0) - 1.0) / 255.0;
  let code = max(vec3f(1.0 / 12.92), 2.2 * sqrt(max(out, vec3f(0.0))));
  for (var k = 0; k < 3; k++) {
    if (out[k] <= 1.0) { out[k] = max(out[k] + code[k] * dither, 0.0); }
  }
  return vec4f(out, input.a);
}
