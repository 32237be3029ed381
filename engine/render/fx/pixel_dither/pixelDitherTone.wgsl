// Pixel dither: the reduce pass's toned value of the look's grade of every
// binary16 channel value, in a 256 x 256 table (texel (x, y) for the bits
// y * 256 + x; the grade's table has the same layout), worked out once
// instead of per pixel; the reduce pass reads its copy in a buffer.
//! import "fx/pixel_dither/pixelDitherReduce.wgsl"

@group(0) @binding(0) var<uniform> reduce: ReduceParams;
@group(0) @binding(1) var gradeTable: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(position.xy));
  return vec4f(pdTone(textureLoad(gradeTable, vec2i(p), 0).r, reduce), 0.0, 0.0, 1.0);
}
