// Ascii, the inverse glyph path: one full-screen pass; every output pixel
// is the mean of n x n looks (n = 1 at full size) of the cell it falls in.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "fx/ascii/asciiShade.wgsl"
//! import "fx/ascii/asciiRaster.wgsl"

@group(0) @binding(0) var<uniform> ascii: AsciiParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(3) var atlas_tex: texture_2d<f32>;
@group(0) @binding(4) var atlas_sampler: sampler;
@group(0) @binding(5) var spill_near_tex: texture_2d<f32>;
@group(0) @binding(6) var spill_far_tex: texture_2d<f32>;
@group(0) @binding(7) var src_tex: texture_2d<f32>;
@group(0) @binding(9) var shape_tex: texture_2d<f32>;

@fragment
fn fs_ascii(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = asciiSubSamples(ascii);
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + asciiLook(ascii, field, cell_tex, atlas_tex, atlas_sampler, spill_near_tex, spill_far_tex, src_tex,
                          shape_tex, frag.xy + offset);
  }
  return sum / f32(n * n);
}
