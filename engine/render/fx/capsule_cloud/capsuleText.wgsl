// Capsule cloud words: one instanced glyph quad per character slot of every
// pill (instance = pill * L + k, L the longest word), set from the word
// table and the label atlas and moved with the pill's field transform.
// Positions and atlas weights are computed the same way on every device:
// corrected quotients, corners snapped to 1/256 px, texels blended by hand.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/capsule_cloud/capsuleBlocks.wgsl"
//! import "fx/capsule_cloud/capsuleField.wgsl"

@group(0) @binding(0) var<uniform> capsule: CapsuleParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var words_tex: texture_2d<f32>;
@group(0) @binding(3) var atlas_tex: texture_2d<f32>;
@group(0) @binding(4) var<storage, read> records: array<CapsuleRecord>;
@group(0) @binding(5) var<storage, read> runs: array<vec4f>;

struct GlyphOut {
  @builtin(position) clip: vec4f,
  @location(0) @interpolate(perspective, sample) local: vec2f,
  @location(1) @interpolate(flat) ink: vec4f,
  @location(2) @interpolate(flat) glyph: f32,
}

fn culledGlyph() -> GlyphOut {
  var o: GlyphOut;
  o.clip = vec4f(2.0, 2.0, 0.0, 1.0);
  o.local = vec2f(0.0);
  o.ink = vec4f(0.0);
  o.glyph = 0.0;
  return o;
}

@vertex
fn vs_text(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> GlyphOut {
  rd_begin();
  let longest = max(u32(capsule.text.y), 1u);
  let pill = ii / longest;
  let k = ii % longest;
  let at = capsuleSlot(pill, capsule.size.w);
  if (f32(at.y) >= runs[at.x].y) { return culledGlyph(); }
  let rec = records[pill];
  if (rec.c2.w < 0.0) { return culledGlyph(); }
  let word = i32(rec.c2.w);
  let header = textureLoad(words_tex, vec2i(0, word), 0);
  if (f32(k) >= header.x) { return culledGlyph(); }
  let fld = capsuleFieldAt(field, rec.c0, rec.c2.y, capsule.size.xy, capsule.pill.x);
  if (capsuleCulled(fld)) { return culledGlyph(); }
  let F = capsule.text.x;
  let tile = residualDivideFused(F, 0.95);
  let g = textureLoad(words_tex, vec2i(1 + i32(k), word), 0);
  let offset = vec2f((g.y - header.y * 0.5) * F, 0.0);
  let q = capsuleCorner(vi);
  let local = (offset + (q - vec2f(0.5)) * tile) * fld.scale;
  let turned = vec2f(local.x * fld.cs.x - local.y * fld.cs.y, local.x * fld.cs.y + local.y * fld.cs.x);
  let p = round((fld.centre + turned) * 256.0) / 256.0;
  let size = max(capsule.size.xy, vec2f(1.0));
  var o: GlyphOut;
  o.clip = vec4f(residualDivideFused(p.x, size.x) * 2.0 - 1.0, 1.0 - residualDivideFused(p.y, size.y) * 2.0, 0.0, 1.0);
  o.local = q;
  let ink = select(vec3f(1.0), vec3f(0.0), rec.c3.x > 0.58);
  o.ink = vec4f(ink, rec.c3.y * fld.alpha);
  o.glyph = g.x;
  return o;
}

fn atlasTexel(p: vec2i, dims: vec2i) -> vec4f {
  return textureLoad(atlas_tex, clamp(p, vec2i(0), dims - vec2i(1)), 0);
}

fn capsuleGlyphCoverage(glyph: f32, local: vec2f) -> f32 {
  let cols = max(capsule.atlas.x, 1.0);
  let rows = max(capsule.atlas.y, 1.0);
  let g = round(glyph);
  let row = floor(residualDivideFused(g, cols));
  let tile = vec2f(g - row * cols, row);
  let point = tile + clamp(local, vec2f(0.0), vec2f(1.0));
  let uv = vec2f(residualDivideFused(point.x, cols), residualDivideFused(point.y, rows));
  let dims = vec2i(textureDimensions(atlas_tex));
  let pixel = uv * vec2f(dims) - vec2f(0.5);
  let base = floor(pixel);
  let t = pixel - base;
  let i = vec2i(base);
  let a = atlasTexel(i, dims);
  let b = atlasTexel(i + vec2i(1, 0), dims);
  let c = atlasTexel(i + vec2i(0, 1), dims);
  let d = atlasTexel(i + vec2i(1, 1), dims);
  let top = a + (b - a) * t.x;
  let bottom = c + (d - c) * t.x;
  let v = top + (bottom - top) * t.y;
  return max(max(v.r, v.g), max(v.b, v.a));
}

@fragment
fn fs_text(in: GlyphOut) -> @location(0) vec4f {
  rd_begin();
  if (in.ink.a <= 0.001) { discard; }
  let a = clamp(in.ink.a * capsuleGlyphCoverage(in.glyph, in.local), 0.0, 1.0);
  if (a <= 0.001) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
