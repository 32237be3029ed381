// Brand generator sheet type: one instance per glyph run of the sheet's own
// text, with live digit slots for the visible count and the frame number.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> stat: array<vec4f>;
@group(0) @binding(2) var<storage, read> counts: array<u32, 16>;
@group(0) @binding(3) var atlas_tex: texture_2d<f32>;
@group(0) @binding(4) var atlas_sampler: sampler;

struct RunOut {
  @builtin(position) pos: vec4f,
  @location(0) local: vec2f,
  @location(1) @interpolate(flat) glyph: vec4f,  // glyph, alpha, columns, rows
  @location(2) @interpolate(flat) ink: vec4f,
}

fn digitOf(v: u32, place: u32) -> u32 {
  var d = v;
  for (var k = 0u; k < place; k++) { d = d / 10u; }
  return d % 10u;
}

@vertex
fn vs_run(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> RunOut {
  var o: RunOut;
  o.pos = b2Culled();
  let a = stat[STAT_RUNS + 2u * inst];
  let b = stat[STAT_RUNS + 2u * inst + 1u];
  if (b.x <= 0.0005 || a.w <= 0.0) { return o; }
  var g = a.z;
  let slot = i32(round(b.z));
  if (slot >= 0 && slot <= 2) { g = f32(digitOf(counts[C_VISIBLE], u32(2 - slot))); }
  if (slot >= 3 && slot <= 5) { g = f32(digitOf(u32(max(params.glyphs.y, 0.0)), u32(5 - slot))); }
  let side = a.w / 0.95;
  let k = b2Corner(v);
  o.pos = b2Clip(params, a.xy + (k - 0.5) * side);
  o.local = k;
  let shape = select(params.atlas.xy, params.atlas2.xy, b.w > 0.5);
  o.glyph = vec4f(g, b.x, shape);
  let ink = i32(round(b.y));
  o.ink = select(select(params.typeInk, params.lines, ink == 1), params.accent, ink == 2);
  return o;
}

@fragment
fn fs_run(in: RunOut) -> @location(0) vec4f {
  let uv = b2AtlasUv(in.glyph.x, in.glyph.z, in.glyph.w, in.local);
  let t = textureSampleLevel(atlas_tex, atlas_sampler, uv, 0.0);
  let cover = max(max(t.a, t.r), max(t.g, t.b));
  let alpha = clamp(cover * in.glyph.y, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(in.ink.rgb * alpha, alpha);
}
