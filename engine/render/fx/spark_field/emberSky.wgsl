// The ember look's galaxy band at a quarter of the frame.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/emberCommon.wgsl"

fn esFbm(p0: vec2f) -> f32 {
  var p = p0;
  var a = 0.5;
  var sum = 0.0;
  for (var i = 0; i < 5; i++) {
    sum += a * emNoise(p);
    p = p * 2.03 + vec2f(13.7, 7.1);
    a *= 0.5;
  }
  return sum / 0.96875;
}

@fragment
fn fs_sky(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let size = params.frame.xy;
  let d = (uv - 0.5) * size / min(size.x, size.y);
  let c = cos(params.sky.y);
  let s = sin(params.sky.y);
  let r = vec2f(c * d.x + s * d.y, -s * d.x + c * d.y);
  let drift = vec2f(params.frame.w * params.sky.w * 0.012, 0.0);
  let w = vec2f(esFbm(2.1 * r + drift + 3.7), esFbm(2.1 * r - drift + 9.1)) - 0.5;
  let cloud = esFbm(3.2 * r + 1.4 * w + drift);
  let lanes = esFbm(6.5 * r - 2.2 * w + 1.5 * drift + 17.0);
  let across = (r.y + 0.28 * w.x) / max(params.sky.z, 0.02);
  let band = exp(-across * across);
  let body = smoothstep(0.3, 0.72, cloud);
  let dark = 1.0 - smoothstep(0.42, 0.62, lanes) * 0.9 * band;
  let density = (band * (0.3 + 0.7 * body) + 0.03 * body) * dark;
  let k = clamp(density, 0.0, 1.0);
  return vec4f(density, k * k * k, 0.0, 1.0);
}
