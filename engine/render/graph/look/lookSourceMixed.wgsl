// The look's grade where saturation or hue mix the channels, reading the
// encode and decode, tone runs and the frame's constants from lookSourcePrep.wgsl's
// table (the runs kept across frames, the constants drawn this frame).
//! import "graph/look/lookGradeRead.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// The source is always an rgba16float working picture, the table rgba32float:
// storage loads skip a sampled load's level work.
@group(0) @binding(0) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var table: texture_storage_2d<rgba32float, read>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return look_graded_mixed_storage(textureLoad(src, wholeToU32x2(floor(position.xy))), table);
}
