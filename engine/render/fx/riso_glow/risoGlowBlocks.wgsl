// Riso glow at rest, first pass: one texel per block (the grid of
// "counts"), both plates worked out once and kept as exact f32 for the
// rest program.
//! import "fx/riso_glow/risoGlowPlates.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksReproducible.wgsl"

struct GlowPlateTexels {
  @location(0) warm: vec4f,
  @location(1) light: vec4f,
}

@fragment
fn fs_blocks(@builtin(position) frag: vec4f) -> GlowPlateTexels {
  let p = glowPlates(floor(frag.xy));
  return GlowPlateTexels(p.warm, p.light);
}
