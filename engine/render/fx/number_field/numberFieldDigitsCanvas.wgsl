// Number field page, digits over a canvas of another size than the output:
// as the plain digits, with the tile addressed by the pixel mapped onto the
// canvas. One instanced quad per (cell, digit slot),
// instance = cell x slots + slot, cells row by row; the tile is sampled from
// the light, medium or heavy atlas by the drawn tone and laid premultiplied
// over the page.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var labels: texture_2d<f32>;
@group(0) @binding(3) var atlas_light: texture_2d<f32>;
@group(0) @binding(4) var atlas_medium: texture_2d<f32>;
@group(0) @binding(5) var atlas_heavy: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
@group(0) @binding(8) var<uniform> field: FieldParams;
@group(0) @binding(9) var<uniform> view: NfView;

struct NfDigitVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) box: vec4f,
  @location(1) @interpolate(flat) ink: vec4f,
  @location(2) @interpolate(flat) glyph: vec2u,
}

@vertex
fn vs_digit(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfDigitVertex {
  var out: NfDigitVertex;
  out.position = NF_CULLED;
  let slots = max(u32(nf.hdr.y), 1u);
  let cell = instance / slots;
  let cols = max(u32(nf.size.z), 1u);
  let record = textureLoad(labels, vec2i(vec2u(cell % cols, cell / cols)), 0);
  let g = nfGlyphOf(nf, moves, field, src, record, instance % slots, slots);
  if (!g.on) { return out; }
  let corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0),
                                vec2f(1.0, 0.0), vec2f(1.0, 1.0));
  let origin = g.centre - vec2f(g.tile * 0.5);
  out.position = nfClip(origin + corners[vertex % 6u] * g.tile, view.toOutput, nf.size.xy * view.toOutput);
  out.box = vec4f(origin, g.tile, 0.0);
  out.ink = vec4f(g.color, g.alpha);
  out.glyph = vec2u(g.glyph, g.weight);
  return out;
}

fn nfCoverage(glyph: vec2u, local: vec2f) -> f32 {
  if (glyph.y == 2u) { return nfGlyphCoverage(atlas_heavy, atlas_sampler, nf, glyph.x, local); }
  if (glyph.y == 1u) { return nfGlyphCoverage(atlas_medium, atlas_sampler, nf, glyph.x, local); }
  return nfGlyphCoverage(atlas_light, atlas_sampler, nf, glyph.x, local);
}

@fragment
fn fs_digit(in: NfDigitVertex) -> @location(0) vec4f {
  let local = (in.position.xy * view.toCanvas - in.box.xy) / in.box.z;
  let a = nfCoverage(in.glyph, local) * in.ink.a;
  if (a <= 0.002) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
