// The corners pass: one fragment per texel of the 256-wide work target
// places the resting quad of one particle, once, for the stroke program's
// six vertices to read. The fragment's own colour is never read.
//! import "fx/particle_brush/brushShared.wgsl"
//! import "fx/particle_brush/brushStroke.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(1) var<storage, read> particles: array<Particle>;
@group(0) @binding(2) var<storage, read_write> quads: array<StrokeQuad>;

@fragment
fn fs_corners(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = u32(floor(frag.y)) * 256u + u32(floor(frag.x));
  if (i >= min(arrayLength(&quads), arrayLength(&particles))) { return vec4f(0.0); }
  let p = particles[i];
  let line = strokeLine(p);
  var xy = array<vec2f, 4>(vec2f(2.0), vec2f(2.0), vec2f(2.0), vec2f(2.0));
  if (!line.culled) {
    for (var k = 0u; k < opaque_count(4u); k = k + 1u) {
      xy[k] = strokeCorner(line, k, view.viewport.z * 0.5, vec2f(0.0)).xy;
    }
  }
  quads[i] = StrokeQuad(vec4f(xy[0], xy[1]), vec4f(xy[2], xy[3]), strokeColour(p, 1.0));
  return vec4f(0.0);
}
