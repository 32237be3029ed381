// The corners pass: one fragment per texel of the 256-wide work target
// places the quad of one particle, once, for the stroke program's six
// vertices to read; the moving variant moves it by the sound moves. The
// fragment's own colour is never read.
//! import "fx/particle_brush/brushShared.wgsl"
//! import "fx/particle_brush/brushStroke.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

// The moving variant is this text with MOVES_ON set.
const MOVES_ON: bool = false;

@group(0) @binding(1) var<storage, read> particles: array<Particle>;
@group(0) @binding(2) var<storage, read_write> quads: array<StrokeQuad>;
@group(0) @binding(3) var<uniform> moves: MovesParams;

@fragment
fn fs_corners(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = u32(floor(frag.y)) * 256u + u32(floor(frag.x));
  if (i >= min(arrayLength(&quads), arrayLength(&particles))) { return vec4f(0.0); }
  let p = particles[i];
  let line = strokeLine(p);
  var xy = array<vec2f, 4>(vec2f(2.0), vec2f(2.0), vec2f(2.0), vec2f(2.0));
  var ink = 1.0;
  if (!line.culled) {
    var hw = view.viewport.z * 0.5;
    var shift = vec2f(0.0);
    // Swell and lift fatten a stroke, cut thins and fades it, shift carries
    // it; a stroke has no edge.
    if (MOVES_ON && movesActive(moves)) {
      let size = max(view.viewport.xy, vec2f(1.0));
      let headPx = line.headPx;
      let n = clamp(vec2f(headPx.x / size.x + 0.5, 0.5 - headPx.y / size.y), vec2f(0.0), vec2f(1.0));
      let features = movesFeatures(p.color.rgb, 0.0);
      let factor = movesSizeFactorUnrolled(moves, features, 0.625, n) * 1.6;
      hw = hw * min(factor, 4.0);
      ink = min(factor, 1.0);
      let offset = movesOffsetUnrolled(moves, features, n, max(4.0, view.viewport.z * 4.0), size);
      shift = vec2f(offset.x, -offset.y);
    }
    for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
      xy[k] = strokeCorner(line, k, hw, shift).xy;
    }
  }
  quads[i] = StrokeQuad(vec4f(xy[0], xy[1]), vec4f(xy[2], xy[3]), strokeColour(p, ink));
  return vec4f(0.0);
}
