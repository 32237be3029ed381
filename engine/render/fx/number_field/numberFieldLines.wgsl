// Number field page, streamline segments: one instanced quad per segment
// between vertices k - 1 and k of a line, laid premultiplied over the page
// (the source at the output's size).
//! import "fx/number_field/numberFieldLineQuads.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@vertex
fn vs_line(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfLineVertex {
  return nfLineVertex(vertex, instance, 1.0, vec2f(1.0), nf.size.xy);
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
