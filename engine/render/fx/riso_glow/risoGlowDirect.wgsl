// Riso glow at rest, working every block out at each of its pixels: for a
// block grid too large for the block pass's pictures. Every pixel is shaded
// from the block it falls in, both plates over the paper. With sound moves
// or displacement active the blocks move and the forward path draws them;
// this program then draws paper only.
//! import "fx/riso_glow/risoGlowPlates.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/marksReproducible.wgsl"

fn risoGlowAt(p: vec2f) -> vec4f {
  let spot = glowSpotAt(p);
  // Moving blocks are the forward path's: paper only here.
  if (movesActive(moves) || displaceActive(displace) || !spot.onBlock) { return spot.paper; }
  return glowShade(spot, glowBlock(spot.cell, spot.paper));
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
