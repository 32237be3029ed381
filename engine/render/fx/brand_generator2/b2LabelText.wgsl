// Brand generator label glyphs: 16 instances per kept label, each one glyph
// of the label spelled again from its mark, counting digits when asked.
//! import "fx/brand_generator2/b2Shared.wgsl"
//! import "fx/brand_generator2/b2Label.wgsl"

@group(0) @binding(3) var<storage, read> frame: array<vec4f>;
@group(0) @binding(4) var atlas_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_sampler: sampler;

struct GlyphOut {
  @builtin(position) pos: vec4f,
  @location(0) local: vec2f,
  @location(1) @interpolate(flat) glyph: vec4f,  // glyph, alpha
  @location(2) @interpolate(flat) ink: vec4f,
}

@vertex
fn vs_glyph(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> GlyphOut {
  var o: GlyphOut;
  o.pos = b2Culled();
  let label = inst / LABEL_CHARS;
  let slot = inst % LABEL_CHARS;
  let base = FRAME_LABELS + 5u * label;
  let a = frame[base];
  let b = frame[base + 1u];
  let d = frame[base + 3u];
  if (f32(slot) >= b.y || b.z <= 0.0005) { return o; }
  let site = u32(a.x);
  let m0 = frame[2u * site];
  var text = B2Text(vec4u(0u), 0u);
  if (d.w >= 0.0) { text = wordText(u32(d.w)); } else { text = labelText(i32(round(params.label.y)), site, m0.xy, m0.z); }
  if (slot >= text.n) { return o; }
  let size = params.label.z;
  let tracking = params.label2.z;
  var pen = 0.0;
  for (var k = 0u; k < slot; k++) { pen += (advanceOf(textGlyph(text, k)) + tracking) * size; }
  var g = textGlyph(text, slot);
  let phase = params.motion.x;
  if ((u32(params.motion.z) & 32u) != 0u && g < 10u) {
    let h3 = stat[2u * site + 1u].x;
    if (phase < 0.15 + 0.25 * h3) { g = u32(floor(b2Hash01(f32(site + 13u * slot), floor(phase * 48.0)) * 10.0)); }
  }
  var left = a.y;
  if (a.w == 1.0) { left = a.y - b.x; }
  if (a.w == 2.0) { left = a.y - b.x / 2.0; }
  let centre = vec2f(left + pen + advanceOf(g) * size / 2.0, a.z);
  let side = size / 0.95;
  let k = b2Corner(v);
  o.pos = b2Clip(params, centre + (k - 0.5) * side);
  o.local = k;
  let lead = b.w > 0.5;
  o.glyph = vec4f(f32(g), select(0.86 * b.z, b.z, lead), 0.0, 0.0);
  o.ink = select(params.typeInk, params.accent, lead);
  return o;
}

@fragment
fn fs_glyph(in: GlyphOut) -> @location(0) vec4f {
  let uv = b2AtlasUv(in.glyph.x, params.atlas.x, params.atlas.y, in.local);
  let t = textureSampleLevel(atlas_tex, atlas_sampler, uv, 0.0);
  let cover = max(max(t.a, t.r), max(t.g, t.b));
  let alpha = clamp(cover * in.glyph.y, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(in.ink.rgb * alpha, alpha);
}
