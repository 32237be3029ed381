// Field motion on the riso plates: the field rides a plate's ink amount
// (blend), its coverage (gap fade, reveal) and its dot size (gap shrink).
// Rotation, flips, scatter, temporal dither and the palette have nothing to
// act on here and are ignored.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/rasterField.wgsl"

struct RisoField {
  intensity: f32,
  alpha: f32,
  scale: f32,
}

fn risoFieldOn(fp: FieldParams) -> bool {
  return fieldActive(fp) &&
    (fp.f0.x > 0.5 || fp.f1.y > 0.001 || fp.f3.x > 0.001 || fp.f2.z > 0.001 || fp.f3.z > 0.001);
}

// Value noise over rasterHash with the x lattice wrapped every `period`.
fn risoNoiseWrapX(x: f32, y: f32, period: f32) -> f32 {
  let ix = floor(x);
  let iy = floor(y);
  let fx = x - ix;
  let fy = y - iy;
  let u = exact_fma(exact_fma(fx, fx, 0.0), 3.0 - exact_fma(2.0, fx, 0.0), 0.0);
  let v = exact_fma(exact_fma(fy, fy, 0.0), 3.0 - exact_fma(2.0, fy, 0.0), 0.0);
  let x0 = ix - floor(ix / period) * period;
  let x1 = (ix + 1.0) - floor((ix + 1.0) / period) * period;
  // The four corner hashes through one call site, compiled once.
  var h = vec4f(0.0);
  for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
    h[k] = rasterHash(select(x0, x1, (k & 1u) == 1u), select(iy, iy + 1.0, k >= 2u));
  }
  let top = exact_fma(h.x, 1.0 - u, exact_fma(h.y, u, 0.0));
  let bottom = exact_fma(h.z, 1.0 - u, exact_fma(h.w, u, 0.0));
  return exact_fma(top, 1.0 - v, exact_fma(bottom, v, 0.0));
}

fn risoCurrentFieldValue(fp: FieldParams, nx: f32, ny: f32, t: f32, tone: f32) -> f32 {
  let code = fp.f0.x;
  if (code > 5.5 && code < 6.5) { return rasterFieldAt(fp, nx, ny, t, tone); }
  if (code > 3.5 && code < 4.5) {
    let span = exact_fma(fp.f0.w, 3.0, 0.0);
    let pa = max(2.0, floor(span + 0.5));
    let pb = pa + 3.0;
    let px = exact_fma(nx, span, 0.0);
    let py = exact_fma(ny, span, 0.0);
    let lead = exact_fma(exact_fma(tone, pa, 0.0), 0.45, 0.0);
    let two = select(2u, 0u, fp.f4.y < 0.0);
    var octave = vec2f(0.0);
    for (var k = 0u; k < two; k = k + 1u) {
      let second = k == 1u;
      let period = select(pa, pb, second);
      var x = exact_fma(1.0, exact_fma(1.0, px, exact_fma(t, period, 0.0)), lead);
      var y = py;
      if (second) {
        x = exact_fma(1.0, x, 19.0);
        y = exact_fma(1.0, py, 8.5);
      }
      let value = risoNoiseWrapX(x, y, period);
      octave = select(vec2f(value, octave.y), vec2f(octave.x, value), second);
    }
    let mixed = exact_fma(octave.x, 0.55, exact_fma(octave.y, 0.45, 0.0));
    return clamp(exact_fma(1.0, exact_fma(mixed - 0.5, 1.6, 0.0), 0.5), 0.0, 1.0);
  }
  return fieldAt(fp, nx, ny, t, tone);
}

fn risoFieldAtCurrent(fp: FieldParams, sampleAt: vec2f, size: vec2f, intensity: f32) -> RisoField {
  if (!risoFieldOn(fp)) { return RisoField(intensity, 1.0, 1.0); }
  let nx = clamp(sampleAt.x / max(1.0, size.x - 1.0), 0.0, 1.0);
  let ny = clamp(sampleAt.y / max(1.0, size.y - 1.0), 0.0, 1.0);
  let t = fp.f1.x;
  let pumped = fieldPump(fp, intensity, 0.0);
  let f = risoCurrentFieldValue(fp, nx, ny, t, pumped);
  let gap = fieldGapFactors(fp, f);
  let reveal = fieldRevealFactors(fp, nx, ny, pumped, 0.0);
  return RisoField(fieldBlendUnit(fp, pumped, f), gap.x * reveal.x, gap.y);
}
