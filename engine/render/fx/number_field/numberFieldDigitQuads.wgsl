// Number field page, digits: the bindings, vertex stage and tile lookup the
// plain and canvas digit programs share. One instanced quad per (cell, digit
// slot), instance = cell x slots + slot, cells row by row; the tile is
// sampled from the light, medium or heavy atlas by the drawn tone and laid
// premultiplied over the page.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var labels: texture_2d<f32>;
@group(0) @binding(3) var atlas_light: texture_2d<f32>;
@group(0) @binding(4) var atlas_medium: texture_2d<f32>;
@group(0) @binding(5) var atlas_heavy: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;
@group(0) @binding(7) var<uniform> moves: MovesParams;
@group(0) @binding(8) var<uniform> field: FieldParams;

struct NfDigitVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) box: vec4f,
  @location(1) @interpolate(flat) ink: vec4f,
  @location(2) @interpolate(flat) glyph: vec2u,
}

// The quad reaches clip space through nfClip(toOutput, out).
fn nfDigitVertex(vertex: u32, instance: u32, toOutput: vec2f, out: vec2f) -> NfDigitVertex {
  var v: NfDigitVertex;
  v.position = NF_CULLED;
  let slots = max(u32(nf.hdr.y), 1u);
  let cell = instance / slots;
  let cols = max(u32(nf.size.z), 1u);
  let record = textureLoad(labels, vec2i(vec2u(cell % cols, cell / cols)), 0);
  let g = nfGlyphOf(nf, moves, field, src, record, instance % slots, slots);
  if (!g.on) { return v; }
  let origin = g.centre - vec2f(g.tile * 0.5);
  v.position = nfClip(origin + quadCorner(vertex) * g.tile, toOutput, out);
  v.box = vec4f(origin, g.tile, 0.0);
  v.ink = vec4f(g.color, g.alpha);
  v.glyph = vec2u(g.glyph, g.weight);
  return v;
}

fn nfCoverage(glyph: vec2u, local: vec2f) -> f32 {
  if (glyph.y == 2u) { return nfGlyphCoverage(atlas_heavy, atlas_sampler, nf, glyph.x, local); }
  if (glyph.y == 1u) { return nfGlyphCoverage(atlas_medium, atlas_sampler, nf, glyph.x, local); }
  return nfGlyphCoverage(atlas_light, atlas_sampler, nf, glyph.x, local);
}

// The tile's alpha at canvas point `p` of the quad, times the ink's.
fn nfDigitAlpha(in: NfDigitVertex, p: vec2f) -> f32 {
  let local = (p - in.box.xy) / in.box.z;
  return nfCoverage(in.glyph, local) * in.ink.a;
}
