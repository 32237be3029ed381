// Inscribe, scale-1 program: the source has the output's size; every read
// is in output pixels and the cell is read afresh for every look.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "fx/inscribe/inscribeLook.wgsl"

@group(0) @binding(0) var<uniform> inscribe: InscribeParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var src_tex: texture_2d<f32>;
@group(0) @binding(4) var atlas_tex: texture_2d<f32>;
@group(0) @binding(5) var atlas_sampler: sampler;

@fragment
fn fs_inscribe(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var cache = InsCell(vec2f(0.0), vec4f(0.0), -1.0, false);
  return insLook(inscribe, field, moves, src_tex, src_tex, atlas_tex, atlas_sampler, frag.xy, false, &cache, false);
}

@fragment
fn fs_inscribe_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = u32(min(4.0, ceil(1.0 / inscribe.hdr.y)));
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    var cache = InsCell(vec2f(0.0), vec4f(0.0), -1.0, false);
    sum = sum + insLook(inscribe, field, moves, src_tex, src_tex, atlas_tex, atlas_sampler, frag.xy + offset, false,
                        &cache, false);
  }
  return sum / f32(n * n);
}
