// Outline stars: one texel per star of the paper's lattice, star g at
// texel g + reach: its noises, as the draw reads them.
//! import "fx/outline/outlineStarNoise.wgsl"

@fragment
fn fs_stars(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return olStarNoises(floor(frag.xy) - olStarReach());
}
