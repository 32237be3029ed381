// The look's grade read from a table: where the grade treats each channel
// alone (no saturation, no hue), every binary16 channel value has one
// graded value, drawn by its own grade program into a one-channel 256 x 256
// table kept while the grade stays (texel i holds the grade of the binary16
// value of bits i).
// Large pictures then read their grade instead of computing it.
//! import "graph/look/lookGradeRead.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var table: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return look_graded_channels(textureLoad(src, vec2i(floor(position.xy)), 0), table);
}
