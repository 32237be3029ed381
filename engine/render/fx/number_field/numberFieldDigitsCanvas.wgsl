// Number field page, digits over a canvas of another size than the output:
// as the plain digits, with the tile addressed by the pixel mapped onto the
// canvas.
//! import "fx/number_field/numberFieldDigitQuads.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(9) var<uniform> view: NfView;

@vertex
fn vs_digit(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> NfDigitVertex {
  return nfDigitVertex(vertex, instance, view.toOutput, nf.size.xy * view.toOutput);
}

@fragment
fn fs_digit(in: NfDigitVertex) -> @location(0) vec4f {
  let a = nfDigitAlpha(in, in.position.xy * view.toCanvas);
  if (a <= 0.002) { discard; }
  return vec4f(in.ink.rgb * a, a);
}
