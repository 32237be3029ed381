// Number field page, streamline segments: one instanced quad per segment
// between vertices k - 1 and k of a line, laid premultiplied over the page
// (the source at the output's size).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> points: array<NfPoint>;
@group(0) @binding(3) var<storage, read> lines: array<NfLine>;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<uniform> field: FieldParams;

struct NfLineVertex {
  @builtin(position) position: vec4f,
  @location(0) @interpolate(flat) ends: vec4f,
  @location(1) @interpolate(flat) ink: vec4f,
  @location(2) @interpolate(flat) half: f32,
}

@vertex
fn vs_line(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfLineVertex {
  var out: NfLineVertex;
  out.position = NF_CULLED;
  let steps = max(u32(nf.masks.w), 1u);
  let i = instance / steps;
  let k = instance % steps + 1u;
  if (i >= u32(nf.lines.x)) { return out; }
  let base = i * u32(nf.hdr.w);
  let b = points[base + k];
  if (b.walk.y < 0.5) { return out; }
  let s = nfSegmentOf(nf, moves, field, src, points[base + k - 1u], b, lines[i]);
  if (!s.on) { return out; }
  out.position = nfClip(nfSegmentCorner(s, vertex, s.half + 1.0), vec2f(1.0), nf.size.xy);
  out.ends = vec4f(s.a, s.b);
  out.ink = vec4f(s.color, s.alpha);
  out.half = s.half;
  return out;
}

@fragment
fn fs_line(in: NfLineVertex) -> @location(0) vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  let cover = textureLoad(src, clamp(vec2i(in.position.xy), vec2i(0), last), 0).a;
  if (cover < NF_MIN_ALPHA) { discard; }
  let d = nfSegmentDistance(in.position.xy, in.ends.xy, in.ends.zw);
  let a = clamp(in.half + 0.5 - d, 0.0, 1.0) * in.ink.a * cover;
  if (a <= 0.002) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
