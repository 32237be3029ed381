// Pixel code, the composite over a source at the document's own size: the
// source matte is read bilinearly at the output pixel.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeComposite.wgsl"

@group(0) @binding(0) var<uniform> pc: PixelCodeParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var src_tex: texture_2d<f32>;
@group(0) @binding(4) var cell_tex: texture_2d<f32>;
@group(0) @binding(5) var matte_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_tex: texture_2d<f32>;
@group(0) @binding(7) var atlas_sampler: sampler;

@fragment
fn fs_pixelcode(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = frag.xy / max(pc.size.xy, vec2f(1.0));
  let matte = textureSampleLevel(src_tex, atlas_sampler, uv, 0.0).a;
  return pcCompose(pc, field, moves, frag.xy, matte, cell_tex, matte_tex, atlas_tex, atlas_sampler, false);
}
