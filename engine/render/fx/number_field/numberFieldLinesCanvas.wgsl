// Number field page, streamline segments over a canvas of another size than
// the output: segments are measured in canvas pixels, coverage in output
// pixels, and the layer's coverage is sampled.
//! import "fx/number_field/numberFieldLineQuads.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(6) var<uniform> view: NfView;
@group(0) @binding(7) var cover_sampler: sampler;

@vertex
fn vs_line(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfLineVertex {
  return nfLineVertex(vertex, instance, max(1.0, view.toCanvas.x), view.toOutput, nf.size.xy * view.toOutput);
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
