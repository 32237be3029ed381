// Number field page, streamline segments: the bindings and vertex stage the
// plain and canvas line programs share. One instanced quad per segment
// between vertices k - 1 and k of a line; the program gives the quad's
// margin beyond the stroke and the mapping to the output.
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

// The quad grows `margin` canvas px beyond the stroke and reaches clip space
// through nfClip(toOutput, out).
fn nfLineVertex(vertex: u32, instance: u32, margin: f32, toOutput: vec2f, out: vec2f) -> NfLineVertex {
  var v: NfLineVertex;
  v.position = NF_CULLED;
  let steps = max(u32(nf.masks.w), 1u);
  let i = instance / steps;
  let k = instance % steps + 1u;
  if (i >= u32(nf.lines.x)) { return v; }
  let base = i * u32(nf.hdr.w);
  let b = points[base + k];
  if (b.walk.y < 0.5) { return v; }
  let s = nfSegmentOf(nf, moves, field, src, points[base + k - 1u], b, lines[i]);
  if (!s.on) { return v; }
  v.position = nfClip(nfSegmentCorner(s, vertex, s.half + margin), toOutput, out);
  v.ends = vec4f(s.a, s.b);
  v.ink = vec4f(s.color, s.alpha);
  v.half = s.half;
  return v;
}
