// Dither dots: where a cell's dot rests and how far displacement pushes it.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"

// The whole pixel edge after e: the first k + 0.5 above e, less 0.5.
fn ditherEdgeAfter(e: f32) -> f32 {
  var k = floor(e + 0.5);
  if (k - 0.5 > e) {
    k = k - 1.0;
  }
  if (k + 0.5 <= e) {
    k = k + 1.0;
  }
  return k;
}

// (centre, half size) of the resting dot of a cell at `origin` of `size`
// whose cell ends at `end`: it rests on the whole pixels the cell owns and
// keeps the gap's width at every boundary.
fn ditherDotRest(origin: vec2f, size: vec2f, gap: f32, end: vec2f) -> vec4f {
  let lo = vec2f(ditherEdgeAfter(origin.x), ditherEdgeAfter(origin.y));
  let hi = vec2f(ditherEdgeAfter(end.x), ditherEdgeAfter(end.y));
  let owned = hi - lo;
  let keep = max(0.001, 1.0 - gap);
  let nominal = vec2f(exact_fma(exact_fma(size.x, keep, 0.0), 0.5, 0.0),
                      exact_fma(exact_fma(size.y, keep, 0.0), 0.5, 0.0));
  let half = nominal + vec2f(exact_fma(owned.x - size.x, 0.5, 0.0), exact_fma(owned.y - size.y, 0.5, 0.0));
  let centre = vec2f(exact_fma(lo.x + hi.x, 0.5, 0.0), exact_fma(lo.y + hi.y, 0.5, 0.0));
  return vec4f(centre, half);
}

fn ditherScatterNoise(v: vec2f, s: f32) -> f32 {
  return fract(sin(dot(v + vec2f(s, 1.37 * s), vec2f(12.9898, 78.233))) * 43758.5453);
}

// Scatter, wind and wobble of the cell seeded at `seed`, held to +-maxDisp.
fn cellDisplacement(dp: DisplaceParams, seed: vec2f, maxDisp: vec2f) -> vec2f {
  let noise = vec2f(2.0 * ditherScatterNoise(seed, 98.76) - 1.0, 2.0 * ditherScatterNoise(seed, 74.56) - 1.0);
  let wind = vec2f(cos(dp.wind.x), sin(dp.wind.x)) * dp.wind.y * (0.6 * ditherScatterNoise(seed, 12.34) + 0.4);
  var wobble = vec2f(0.0);
  if (dp.wobble.x > 0.001) {
    let phase = dp.time.x;
    let kx = max(1.0, round((2.0 * ditherScatterNoise(seed, 15.43) + 1.0) * dp.wobble.y));
    let ky = max(1.0, round((2.0 * ditherScatterNoise(seed, 88.21) + 1.0) * dp.wobble.y));
    let ox = 6.28 * ditherScatterNoise(seed, 33.11);
    let oy = 6.28 * ditherScatterNoise(seed, 57.65);
    wobble = vec2f(sin(6.28318530718 * kx * phase + ox), cos(6.28318530718 * ky * phase + oy)) * dp.wobble.x;
  }
  let push = noise * dp.scatter + wind + wobble;
  return clamp(push, -maxDisp, maxDisp);
}
