// The look's grade read from a table: where the grade treats each channel
// alone (no saturation, no hue), every binary16 channel value has one
// graded value, drawn by its own grade program into a one-channel 256 x 256
// table kept while the grade stays (texel i holds the grade of the binary16
// value of bits i), and copied into "table" as binary16 values, two to a
// word (value i in word i / 2, the odd one in the high half): a buffer read
// costs less than a texture load.
// Large pictures then read their grade instead of computing it.
//! import "graph/look/lookHalfTexel.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// The source is always an rgba16float working picture: a storage load skips
// a sampled load's level work.
@group(0) @binding(0) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var<storage, read> table: array<u32>;

fn graded(x: f32) -> f32 {
  let i = table_index(x);
  return unpack2x16float(table[i >> 1u] >> ((i & 1u) * 16u)).x;
}

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = textureLoad(src, wholeToU32x2(floor(position.xy)));
  return vec4f(graded(px.r), graded(px.g), graded(px.b), px.a);
}
