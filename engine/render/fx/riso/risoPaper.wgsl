// Riso paper lattices: one texel per lattice point of the paper's fibre
// and stain draws, channel i the draw of lattice i (seeds 101, 202, 303,
// 404) at the texel plus that lattice's origin, so that the composite reads
// what it would work out.
//! import "fx/riso/risoInk.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(0) var<uniform> fibreOrigins: vec4f;
@group(0) @binding(1) var<uniform> stainOrigins: vec4f;

@fragment
fn fs_riso_paper(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let t = floor(frag.xy);
  let origins = array<vec2f, 4>(fibreOrigins.xy, fibreOrigins.zw, stainOrigins.xy, stainOrigins.zw);
  let seeds = array<f32, 4>(101.0, 202.0, 303.0, 404.0);
  var n = vec4f(0.0);
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) {
    let at = origins[i] + t;
    n[i] = risoNoise(at.x, at.y, seeds[i]);
  }
  return n;
}
