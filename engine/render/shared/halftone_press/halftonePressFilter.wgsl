// Halftone press smoothing: one pass of the light (or form) chain. Average
// boxes k x k source texels (premultiplied); Across and Down run the plan's
// Gaussian at the reduced size; Down also un-premultiplies and tones.

struct PressFilter {
  srcSize: vec2f,   // the texture read, in texels
  dstSize: vec2f,   // this pass's size
  k: f32,
  radius: f32,
  horizontal: f32,  // 1 across, 0 down
  mode: f32,        // 0 one ink (toned luma), 1 colour by channel, 2 form (untoned luma)
  gamma: f32,
  contrast: f32,
  brightness: f32,
  invert: f32,
  neutral: f32,     // 1: no tone
  raw: f32,         // 1: the source was already averaged down
}

@group(0) @binding(0) var<uniform> smoothing: PressFilter;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> weights: array<vec4f, 9>;

fn pressWeight(i: i32) -> f32 {
  return weights[i / 4][i % 4];
}

fn pressLuma(rgb: vec3f) -> f32 {
  return 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
}

fn boxed(at: vec2i) -> vec4f {
  let last = vec2i(smoothing.srcSize) - 1;
  if (smoothing.raw > 0.5) {
    return textureLoad(src, min(at, last), 0);
  }
  let k = i32(smoothing.k);
  var sum = vec4f(0.0);
  for (var y = 0; y < k; y = y + 1) {
    for (var x = 0; x < k; x = x + 1) {
      let t = textureLoad(src, min(at * k + vec2i(x, y), last), 0);
      sum = sum + vec4f(t.rgb * t.a, t.a);
    }
  }
  let mean = sum / f32(k * k);
  if (smoothing.mode > 0.5 && smoothing.mode < 1.5) { return mean; }
  return vec4f(pressLuma(mean.rgb), mean.a, 0.0, 0.0);
}

fn encodeOne(v: f32) -> f32 {
  if (v <= 0.0031308) { return 12.92 * v; }
  return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

fn decodeOne(e: f32) -> f32 {
  if (e <= 0.04045) { return e / 12.92; }
  return pow((e + 0.055) / 1.055, 2.4);
}

fn toneLight(v0: f32) -> f32 {
  var v = max(v0, 0.0);
  if (smoothing.neutral < 0.5) {
    var e = encodeOne(clamp(v, 0.0, 1.0));
    e = pow(e, 1.0 / max(smoothing.gamma, 0.0001));
    e = (e - 0.5) * (1.0 + smoothing.contrast / 100.0) + 0.5 + smoothing.brightness / 100.0;
    v = decodeOne(clamp(e, 0.0, 1.0));
  }
  if (smoothing.invert > 0.5) { v = 1.0 - clamp(v, 0.0, 1.0); }
  return v;
}

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let radius = i32(smoothing.radius);
  let last = vec2i(smoothing.dstSize) - 1;
  if (smoothing.horizontal > 0.5) {
    var sum = boxed(at) * pressWeight(0);
    for (var t = 1; t <= radius; t = t + 1) {
      sum = sum + (boxed(vec2i(max(at.x - t, 0), at.y)) + boxed(vec2i(min(at.x + t, last.x), at.y))) * pressWeight(t);
    }
    return sum;
  }
  var sum = textureLoad(src, at, 0) * pressWeight(0);
  for (var t = 1; t <= radius; t = t + 1) {
    sum = sum + (textureLoad(src, vec2i(at.x, max(at.y - t, 0)), 0) + textureLoad(src, vec2i(at.x, min(at.y + t, last.y)), 0)) *
                    pressWeight(t);
  }
  if (smoothing.mode > 0.5 && smoothing.mode < 1.5) {
    let scale = select(0.0, 1.0 / sum.a, sum.a > 1e-5);
    return vec4f(toneLight(sum.r * scale), toneLight(sum.g * scale), toneLight(sum.b * scale), sum.a);
  }
  let y = select(0.0, sum.r / sum.g, sum.g > 1e-5);
  let light = select(toneLight(y), max(y, 0.0), smoothing.mode > 1.5);
  return vec4f(light, light, light, sum.g);
}
