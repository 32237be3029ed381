// Pixel code, the composite programs' bindings and entry. The program
// declares PC_SCALE_ONE: true over a source of the output's own size (the
// matte is the texel at the pixel), false over one at the document's own
// size (the matte read bilinearly at the output pixel).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeComposite.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> pc: PixelCodeParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var src_tex: texture_2d<f32>;
@group(0) @binding(4) var cell_tex: texture_2d<f32>;
@group(0) @binding(5) var matte_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_tex: texture_2d<f32>;
@group(0) @binding(7) var atlas_sampler: sampler;
@group(0) @binding(8) var noise_tex: texture_2d<f32>;

@fragment
fn fs_pixelcode(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var matte: f32;
  if (PC_SCALE_ONE) {
    let last = vec2f(textureDimensions(src_tex)) - 1.0;
    matte = textureLoad(src_tex, vec2i(wholeTexels(frag.xy, last)), 0).a;
  } else {
    let uv = frag.xy / max(pc.size.xy, vec2f(1.0));
    matte = textureSampleLevel(src_tex, atlas_sampler, uv, 0.0).a;
  }
  return pcCompose(pc, field, moves, frag.xy, matte, cell_tex, matte_tex, noise_tex, atlas_tex, atlas_sampler,
                   PC_SCALE_ONE);
}
