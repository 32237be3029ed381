// Paper print's tables, kept between frames: the paper grain of every
// sub-sample ("fs_paper_grain", texel (x n + i, y n + j) for sub-sample
// (i, j) of pixel (x, y)) and the seeded noises of every block
// ("fs_paper_cells": seeds 17, 53, and 187 of the column). The same steps
// as the print would take in place.
//! import "fx/paper_print/paperNoise.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"

// The pixel scale.
@group(0) @binding(0) var<uniform> grainScale: vec4f;

@fragment
fn fs_paper_grain(@builtin(position) at: vec4f) -> @location(0) vec4f {
  let s = grainScale.x;
  var n = 1u;
  if (s < 1.0) {
    n = u32(clamp(ceil(1.0 / s), 1.0, 4.0));
  }
  let t = vec2u(at.xy);
  let pixel = t / n;
  let k = (t.y % n) * n + t.x % n;
  // The pixel's centre as the print's fragment position: opaque, so that its
  // 0.5 does not meet the offset's.
  let frag = vec2f(opq(f32(pixel.x) + 0.5), opq(f32(pixel.y) + 0.5));
  let offset = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
  let p = frag + offset;
  return vec4f(paperNoise(residualDivideFused(p.x, s), residualDivideFused(p.y, s), 7.0), 0.0, 0.0, 0.0);
}

@fragment
fn fs_paper_cells(@builtin(position) at: vec4f) -> @location(0) vec4f {
  return vec4f(paperBlockNoises(floor(at.xy)), 0.0);
}
