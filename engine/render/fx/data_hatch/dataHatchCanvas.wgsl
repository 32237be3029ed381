// Data hatching, main program over the document canvas at its own size:
// cells, features and the matte are read in canvas pixels.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/data_hatch/hatchShared.wgsl"
//! import "fx/data_hatch/hatchLook.wgsl"

@group(0) @binding(0) var<uniform> hatch: HatchParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var src_tex: texture_2d<f32>;
@group(0) @binding(4) var glyphs_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_sampler: sampler;

@fragment
fn fs_data_hatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return hatchOutput(hatch, field, moves, src_tex, glyphs_tex, atlas_tex, frag.xy, true);
}
