// Number field page, plate: the plate colour where the layer has coverage
// (the source at the output's size).
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "fx/number_field/numberFieldPrint.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_plate(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return nfPlate(nf, textureLoad(src, clamp(vec2i(frag.xy), vec2i(0), last), 0).a);
}
