// Ascii ghost, composition of a picture of another size than the output:
// the source is sampled bilinearly at the output uv.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"
//! import "fx/ascii_ghost/asciiGhostLook.wgsl"

@group(0) @binding(0) var<uniform> ag: AgParams;
@group(0) @binding(1) var<uniform> moves: MovesParams;
@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var src: texture_2d<f32>;
@group(0) @binding(4) var cell_tex: texture_2d<f32>;
@group(0) @binding(5) var bloom_tex: texture_2d<f32>;
@group(0) @binding(6) var atlas_tex: texture_2d<f32>;
@group(0) @binding(7) var atlas_sampler: sampler;

@fragment
fn fs_ghost(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let source = textureSampleLevel(src, atlas_sampler, uv, 0.0);
  return agCompose(ag, field, moves, source, cell_tex, bloom_tex, atlas_tex, atlas_sampler, frag.xy, uv);
}
