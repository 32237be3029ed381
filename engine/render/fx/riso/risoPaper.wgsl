// Riso paper lattices: one texel per lattice point of the paper's fibre
// and stain draws, channel i the draw of lattice i (seeds 101, 202, 303,
// 404) at the texel plus that lattice's origin, so that the composite reads
// what it would work out. With grain.x set, one texel per document pixel d
// instead: its grain draws at p = d + 0.5 (seed 42) and at p / 2 (seed 87)
// in channels 0 and 1. With grain.x at 2 the paper's colour at p from both
// pictures, which hold every paper point of a frame of grain.yz output
// pixels at pixel scale grain.w, for the paper of paperTone (colour,
// strength).
//! import "fx/riso/risoInk.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(0) var<uniform> fibreOrigins: vec4f;
@group(0) @binding(1) var<uniform> stainOrigins: vec4f;
@group(0) @binding(2) var<uniform> grain: vec4f;
@group(0) @binding(3) var<uniform> paperTone: vec4f;
@group(0) @binding(4) var lattices: texture_2d<f32>;
@group(0) @binding(5) var grains: texture_2d<f32>;

@fragment
fn fs_riso_paper(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let t = floor(frag.xy);
  let grainMode = grain.x > 0.5;
  let origins = array<vec2f, 4>(fibreOrigins.xy, fibreOrigins.zw, stainOrigins.xy, stainOrigins.zw);
  let seeds = array<f32, 4>(101.0, 202.0, 303.0, 404.0);
  // The composite's paper point of document pixel t.
  let p = vec2f(exact_fma(t.x, 1.0, 0.5), exact_fma(t.y, 1.0, 0.5));
  if (grain.x > 1.5) {
    let size = grain.yz;
    let ps = grain.w;
    let six = select(6u, 0u, size.x < 0.0);
    return vec4f(risoPaperColor(p, paperTone.rgb, paperTone.w, size / ps, six, lattices, origins, grains, true, true),
                 1.0);
  }
  var n = vec4f(0.0);
  for (var i = 0u; i < select(opaque_count(4u), opaque_count(2u), grainMode); i = i + 1u) {
    var at = origins[i] + t;
    var seed = seeds[i];
    if (grainMode) {
      at = select(p, p / 2.0, i == 1u);
      seed = select(42.0, 87.0, i == 1u);
    }
    n[i] = risoNoise(at.x, at.y, seed);
  }
  return n;
}
