// The look's grade where saturation or hue mix the channels, reading the
// encode and decode, tone runs and the frame's constants from lookSourcePrep.wgsl's
// table (the runs kept across frames, the constants drawn this frame).
//! import "graph/look/lookGradeRead.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var table: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return look_graded_mixed(textureLoad(src, wholeToU32x2(floor(position.xy)), 0), table);
}
