// Number field page, digits: one instanced quad per (cell, digit slot), its
// tile laid premultiplied over the page (the source at the output's size).
//! import "fx/number_field/numberFieldDigitQuads.wgsl"

@vertex
fn vs_digit(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfDigitVertex {
  return nfDigitVertex(vertex, instance, vec2f(1.0), nf.size.xy);
}

@fragment
fn fs_digit(in: NfDigitVertex) -> @location(0) vec4f {
  let a = nfDigitAlpha(in, in.position.xy);
  if (a <= 0.002) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
