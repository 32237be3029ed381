// The particle brush's strokes: one quad per particle, from a little behind
// its tail to a little beyond its head along its velocity on screen, soft
// across and fading toward the tail, added premultiplied over the faded
// trail, in particle order. The simulation step places the quads (moved by
// the sound moves in its moving variant).
//! import "fx/particle_brush/brushShared.wgsl"
//! import "fx/particle_brush/brushStroke.wgsl"

@group(0) @binding(0) var<uniform> view: BrushView;
@group(0) @binding(3) var<storage, read> quads: array<StrokeQuad>;

// The colour is alike at every corner yet stays interpolated: flat would
// pass an infinite channel and -0 through, where the slopes give NaN and +0.
struct StrokeVertex {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,     // along (0 tail end, 1 head end), across (-1 to 1)
  @location(1) color: vec4f,  // straight colour, coverage
}

// Particles one instance of the stroke draw covers, four vertices each
// (bit 0 along, bit 1 across), that the quad index list joins into the
// triangles (0, 1, 2) and (2, 1, 3): each corner is shaded once. A few dozen
// an instance (an instance a particle cost the software GPU its set-up per
// instance, and very long instances cost it more).
const BRUSH_QUADS_PER_INSTANCE = 32u;

@vertex
fn vs_stroke(@builtin(vertex_index) vi: u32, @builtin(instance_index) instance: u32) -> StrokeVertex {
  // The last instance reaches past the particles into the quads' padding,
  // left zero: points at the centre of the clip volume, like the
  // simulation's quads that draw nothing.
  let ii = instance * BRUSH_QUADS_PER_INSTANCE + vi / 4u;
  var out: StrokeVertex;
  let idx = vi & 3u;
  let corner = vec2f(f32(idx & 1u), f32(idx >> 1u));
  out.position = vec4f(quads[ii].xy[idx], 0.0, 1.0);
  out.uv = vec2f(corner.x, corner.y * 2.0 - 1.0);
  out.color = quads[ii].color;
  return out;
}

@fragment
fn fs_stroke(in: StrokeVertex) -> @location(0) vec4f {
  let across = max(1.0 - in.uv.y * in.uv.y, 0.0);
  let along = view.look.y + (1.0 - view.look.y) * in.uv.x;
  let a = across * across * along * in.color.a * view.look.x;
  return vec4f(in.color.rgb * a * view.ink.x, a);
}
