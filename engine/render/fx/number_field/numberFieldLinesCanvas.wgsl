// Number field page, streamline segments over a canvas of another size than
// the output: segments are measured in canvas pixels, coverage in output
// pixels, and the layer's coverage is sampled.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> points: array<NfPoint>;
@group(0) @binding(3) var<storage, read> lines: array<NfLine>;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<uniform> field: FieldParams;
@group(0) @binding(6) var<uniform> view: NfView;
@group(0) @binding(7) var cover_sampler: sampler;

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
  let out_size = nf.size.xy * view.toOutput;
  out.position = nfClip(nfSegmentCorner(s, vertex, s.half + max(1.0, view.toCanvas.x)), view.toOutput, out_size);
  out.ends = vec4f(s.a, s.b);
  out.ink = vec4f(s.color, s.alpha);
  out.half = s.half;
  return out;
}

@fragment
fn fs_line(in: NfLineVertex) -> @location(0) vec4f {
  let p = in.position.xy * view.toCanvas;
  let cover = textureSampleLevel(src, cover_sampler, p / nf.size.xy, 0.0).a;
  if (cover < NF_MIN_ALPHA) { discard; }
  let d = nfSegmentDistance(p, in.ends.xy, in.ends.zw);
  let a = clamp((in.half - d) * view.toOutput.x + 0.5, 0.0, 1.0) * in.ink.a * cover;
  if (a <= 0.002) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
