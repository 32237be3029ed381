// Per-mark displacement from its seven noise samples; the noise itself is
// the caller's twin (marks.wgsl, marksStable.wgsl, marksReproducible.wgsl).

//! import "shared/wgsl/motionBlocks.wgsl"

fn displaceActiveOf(dp: DisplaceParams) -> bool {
  return dp.scatter.x > 0.001 || dp.scatter.y > 0.001 || dp.wind.y > 0.001 || dp.wobble.x > 0.001;
}

// The mark's place in document pixels, where its noise is sampled.
fn markNoiseOrigin(dp: DisplaceParams, origin: vec2f) -> vec2f {
  let ps = select(1.0, dp.time.y, dp.time.y > 0.0);
  return origin / ps;
}

// a = noises at seeds (98.76, 74.56, 12.34, 15.43), b = (88.21, 33.11, 57.65, -).
fn markDisplacementOf(dp: DisplaceParams, a: vec4f, b: vec4f, cellSize: vec2f) -> vec2f {
  let scatter = vec2f((a.x * 2.0 - 1.0) * dp.scatter.x, (a.y * 2.0 - 1.0) * dp.scatter.y);
  let lean = vec2f(cos(dp.wind.x), sin(dp.wind.x)) * dp.wind.y;
  let wind = lean * (a.z * 0.6 + 0.4);
  var wobble = vec2f(0.0);
  if (dp.wobble.x > 0.001) {
    let freqX = a.w * 2.0 + 1.0;
    let freqY = b.x * 2.0 + 1.0;
    let kX = max(1.0, round(freqX * dp.wobble.y));
    let kY = max(1.0, round(freqY * dp.wobble.y));
    let phaseX = b.y * 6.28;
    let phaseY = b.z * 6.28;
    wobble = vec2f(sin(6.28318530718 * kX * dp.time.x + phaseX), cos(6.28318530718 * kY * dp.time.x + phaseY)) *
      dp.wobble.x;
  }
  // Keep every mark inside the 30-cell neighbourhood the inverse search reads.
  let reach = dp.scatter + abs(lean) + vec2f(dp.wobble.x);
  let cell = max(vec2f(1.0), cellSize);
  let limit = clamp(ceil(reach / cell + 1.0), vec2f(1.0), vec2f(30.0));
  let cap = (limit - 1.0) * cellSize;
  return clamp(scatter + wind + wobble, -cap, cap);
}
