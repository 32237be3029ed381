// Brand generator field pass: one detail value per analysis pixel for the
// chosen mode (bright edges, edges, corners, highlights, shadows or the
// features mix), cut by the coverage when marks stay on the subject.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var grad_tex: texture_2d<f32>;

fn gradAt(p: vec2i) -> vec4f {
  let size = vec2i(textureDimensions(grad_tex));
  return textureLoad(grad_tex, clamp(p, vec2i(0), size - 1), 0);
}

fn tent(p: vec2i, r: i32) -> f32 {
  let n = f32(2 * r + 1);
  var sum = 0.0;
  for (var dy = -2 * r; dy <= 2 * r; dy++) {
    for (var dx = -2 * r; dx <= 2 * r; dx++) {
      sum += gradAt(p + vec2i(dx, dy)).z * (n - f32(abs(dy))) * (n - f32(abs(dx)));
    }
  }
  return sum / (n * n * n * n);
}

fn cornerness(p: vec2i) -> f32 {
  var a = 0.0;
  var b = 0.0;
  var c = 0.0;
  for (var dy = -2; dy <= 2; dy++) {
    for (var dx = -2; dx <= 2; dx++) {
      let g = gradAt(p + vec2i(dx, dy));
      let w = f32(3 - abs(dx)) * f32(3 - abs(dy));
      a += g.x * g.x * w;
      b += g.x * g.y * w;
      c += g.y * g.y * w;
    }
  }
  a /= 81.0;
  b /= 81.0;
  c /= 81.0;
  let mean = (a + c) / 2.0;
  let spread = sqrt(((a - c) / 2.0) * ((a - c) / 2.0) + b * b);
  return sqrt(max(0.0, mean - spread));
}

fn smooth01(e0: f32, e1: f32, x: f32) -> f32 {
  let t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

@fragment
fn fs_field(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2i(floor(fragPos.xy));
  let g = gradAt(p);
  let mag = length(g.xy);
  let mode = i32(round(params.find.x));
  var value = 0.0;
  if (mode == 1) {
    value = mag * (0.25 + tent(p, 2));
  } else if (mode == 2) {
    value = mag;
  } else if (mode == 3) {
    value = cornerness(p);
  } else if (mode == 4) {
    value = smooth01(0.35, 0.95, tent(p, 1));
  } else if (mode == 5) {
    value = 1.0 - smooth01(0.04, 0.55, tent(p, 1));
  } else {
    let near = tent(p, 1);
    let wide = tent(p, 2);
    let edge = mag * (0.25 + wide) * 6.0;
    let corner = cornerness(p) * 13.0;
    let peak = clamp((near - wide) * 6.0, 0.0, 1.0) * smooth01(0.3, 0.85, near);
    value = max(max(corner, peak), 0.55 * edge);
  }
  if (params.field.w > 0.5) { value *= clamp(g.w, 0.0, 1.0); }
  return vec4f(value, g.w, 0.0, 1.0);
}
