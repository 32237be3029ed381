// The particle brush's strokes: one quad per particle, from a little behind
// its tail to a little beyond its head along its velocity on screen, soft
// across and fading toward the tail, added premultiplied over the faded
// trail, in particle order. The simulation step places the quads (moved by
// the sound moves in its moving variant).
//! import "fx/particle_brush/brushShared.wgsl"
//! import "fx/particle_brush/brushStroke.wgsl"
//! import "shared/wgsl/planeConstant.wgsl"

@group(0) @binding(0) var<uniform> view: BrushView;
@group(0) @binding(3) var<storage, read> quads: array<StrokeQuad>;

// One interpolated slot: the software GPU sets up every slot of every
// triangle on one thread, where the strokes spend most of their time. The
// quad's index is alike at every corner, a whole number below 2^24, so it
// arrives exact; the fragment reads the colour by it.
struct StrokeVertex {
  @builtin(position) position: vec4f,
  @location(0) uvQuad: vec4f,  // along (0 tail end, 1 head end), across (-1 to 1), quad index, 0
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
  out.uvQuad = vec4f(corner.x, corner.y * 2.0 - 1.0, f32(ii), 0.0);
  return out;
}

@fragment
fn fs_stroke(in: StrokeVertex) -> @location(0) vec4f {
  // The colour (straight, coverage), as interpolating it gave but for a
  // zero's sign, which shows only where a trail texel is -0.
  let color = planeConstant4(quads[u32(in.uvQuad.z)].color);
  let uv = in.uvQuad.xy;
  let across = max(1.0 - uv.y * uv.y, 0.0);
  let along = view.look.y + (1.0 - view.look.y) * uv.x;
  let a = across * across * along * color.a * view.look.x;
  return vec4f(color.rgb * a * view.ink.x, a);
}
