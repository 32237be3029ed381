// The field value for line effects, whose narrow lines amplify small
// errors: interference and warp with pinned arithmetic (fused steps through
// exact_fma, reproducible sine); every other mode as fieldAt.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"

fn rasterHash(x: f32, y: f32) -> f32 {
  let v = exact_fma(reproducibleSin(exact_fma(y, 311.7, exact_fma(x, 127.1, 0.0))), 43758.5453, 0.0);
  return exact_fma(-floor(v), 1.0, v);
}

fn rasterBlend(a: f32, b: f32, u: f32) -> f32 {
  return exact_fma(a, 1.0 - u, exact_fma(b, u, 0.0));
}

fn rasterNoise(x: f32, y: f32) -> f32 {
  let ix = floor(x);
  let iy = floor(y);
  let fx = x - ix;
  let fy = y - iy;
  let u = exact_fma(exact_fma(fx, fx, 0.0), 3.0 - exact_fma(2.0, fx, 0.0), 0.0);
  let v = exact_fma(exact_fma(fy, fy, 0.0), 3.0 - exact_fma(2.0, fy, 0.0), 0.0);
  // The four corner hashes through one call site, compiled once.
  var h = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    h[k] = rasterHash(select(ix, ix + 1.0, (k & 1u) == 1u), select(iy, iy + 1.0, k >= 2u));
  }
  let top = rasterBlend(h.x, h.y, u);
  let bottom = rasterBlend(h.z, h.w, u);
  return rasterBlend(top, bottom, v);
}

// |(x, y)| with one correction step of the square root.
fn rasterDistance(x: f32, y: f32) -> f32 {
  let s = exact_fma(x, x, 0.0) + exact_fma(y, y, 0.0);
  let r = sqrt(s);
  if (r == 0.0) { return 0.0; }
  return r + exact_fma(-r, r, s) / (2.0 * r);
}

fn rasterFieldAt(fp: FieldParams, nx: f32, ny: f32, t: f32, tone: f32) -> f32 {
  let mode = fp.f0.x;
  let scale = fp.f0.w;
  let interference = mode > 8.5;
  if (interference || (mode > 5.5 && mode < 6.5)) {
    // Warp: the wind's two sines through one site, then the noise sums.
    var phase: f32 = 0.0;
    if (!interference) {
      let x = exact_fma(nx, scale, 0.0);
      let y = exact_fma(ny, scale, 0.0);
      let angle = exact_fma(6.2831853, t, 0.0);
      var wind = vec2f(0.0);
      for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
        wind[k] = exact_fma(reproducibleSin(select(angle, angle + 1.5707963267948966, k == 0u)), 0.55, 0.0);
      }
      let wx = wind.x;
      let wy = wind.y;
      var value: f32 = 0.0;
      var amplitude: f32 = 0.5;
      var frequency: f32 = 1.0;
      var base = vec2f(x + wx, y + wy);
      var qx: f32 = 0.0;
      for (var i = 0; i < i32(opaque_count(9u)); i = i + 1) {
        if (i == 3) {
          qx = value;
          base = vec2f(x + 5.2 - wy, y + 1.3 + wx);
        } else if (i == 6) {
          base = vec2f(x + 4.0 * qx, y + 4.0 * value);
        }
        if (i == 3 || i == 6) {
          value = 0.0;
          amplitude = 0.5;
          frequency = 1.0;
        }
        value = value + amplitude * rasterNoise(base.x * frequency, base.y * frequency);
        frequency = frequency * 2.0;
        amplitude = amplitude * 0.5;
      }
      phase = exact_fma(exact_fma(-tone, 1.7, exact_fma(value, 6.0, 0.0)), 6.2831853, 0.0);
    }
    // Interference sums three sources' sines, warp takes the sine of its
    // phase: one site for both.
    let sources = array<vec2f, 3>(vec2f(0.28, 0.3), vec2f(0.74, 0.36), vec2f(0.5, 0.82));
    var sum: f32 = 0.0;
    for (var i = 0u; i < opaque_count(select(1u, 3u, interference)); i = i + 1u) {
      var argument = phase;
      if (interference) {
        let d = rasterDistance(nx - sources[i].x, ny - sources[i].y);
        argument = exact_fma(exact_fma(d, scale, 0.0) - t, 6.2831853, 0.0);
      }
      let sine = reproducibleSin(argument);
      sum = select(sine, sum + sine, interference);
    }
    return exact_fma(exact_fma(1.0, select(sum, residualDivide(sum, 3.0), interference), 1.0), 0.5, 0.0);
  }
  return fieldAtOf(fp, nx, ny, t, tone, false);
}
