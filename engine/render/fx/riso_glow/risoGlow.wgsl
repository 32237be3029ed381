// Riso glow at rest: every pixel is shaded from the block it falls in, both
// plates over the paper, the plates read from the block pass's texels
// (risoGlowBlocks.wgsl). With sound moves or displacement active the blocks
// move and the forward path draws them; this program then draws paper only.
//! import "fx/riso_glow/risoGlowPlates.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksReproducible.wgsl"

@group(0) @binding(5) var warmPlates: texture_2d<f32>;
@group(0) @binding(6) var lightPlates: texture_2d<f32>;

// Block `cell`'s plates from the block pass; its edge light and field
// reading worked out here, as the block pass works them out.
fn glowPlatesAt(cell: vec2f) -> GlowPlates {
  let at = vec2i(cell);
  let corner = cell * glowSourceBlock();
  return GlowPlates(textureLoad(warmPlates, at, 0), textureLoad(lightPlates, at, 0), glowEdge(corner),
                    glowField(corner));
}

fn risoGlowAt(p: vec2f) -> vec4f {
  let spot = glowSpotAt(p);
  // Moving blocks are the forward path's: paper only here.
  if (movesActive(moves) || displaceActive(displace) || !spot.onBlock) { return spot.paper; }
  return glowShade(spot, glowPlatesOver(glowPlatesAt(spot.cell), spot.paper));
}

@fragment
fn fs_risoglow(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = glowSamples();
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + risoGlowAt(frag.xy + glowSampleOffset(i, n));
  }
  return sum / f32(n * n);
}
