// Ascii ghost, the composition programs' bindings and entry. The program
// declares AG_SCALE_ONE: true when the picture has the output's own size
// (its texel at the pixel), false when it is sampled bilinearly at the
// output uv.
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
  var source: vec4f;
  if (AG_SCALE_ONE) {
    let last = vec2i(textureDimensions(src)) - 1;
    source = textureLoad(src, clamp(vec2i(frag.xy), vec2i(0), last), 0);
  } else {
    source = textureSampleLevel(src, atlas_sampler, uv, 0.0);
  }
  return agCompose(ag, field, moves, source, cell_tex, bloom_tex, atlas_tex, atlas_sampler, frag.xy, uv);
}
