// Number field page, plate over a canvas of another size than the output:
// the coverage is sampled at the pixel mapped onto the canvas.
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> view: NfView;
@group(0) @binding(3) var cover_sampler: sampler;

@fragment
fn fs_plate(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = frag.xy * view.toCanvas / nf.size.xy;
  return nfPlate(nf, textureSampleLevel(src, cover_sampler, uv, 0.0).a);
}
