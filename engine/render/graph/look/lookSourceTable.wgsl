// The look's grade read from a table: where the grade treats each channel
// alone (no saturation, no hue), every binary16 channel value has one
// graded value, drawn once per frame by the grade program itself into a
// 256 x 256 table (texel i holds the grade of the binary16 value of bits i).
// Large pictures then read their grade instead of computing it.

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var table: texture_2d<f32>;

// The table texel of a binary16 value held in an f32 (exact for every such
// value, subnormals included).
fn table_texel(x: f32) -> vec2i {
  let b = bitcast<u32>(x);
  let sign = (b >> 16u) & 0x8000u;
  let mag = b & 0x7fffffffu;
  var h: u32;
  if (mag >= 0x7f800000u) {
    h = sign | 0x7c00u | select(0u, 0x200u, mag > 0x7f800000u);
  } else if (mag >= 0x38800000u) {
    h = sign | ((mag - 0x38000000u) >> 13u);
  } else {
    h = sign | u32(bitcast<f32>(mag) * 16777216.0);
  }
  return vec2i(i32(h & 0xffu), i32(h >> 8u));
}

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = textureLoad(src, vec2i(floor(position.xy)), 0);
  return vec4f(textureLoad(table, table_texel(px.r), 0).r, textureLoad(table, table_texel(px.g), 0).r,
               textureLoad(table, table_texel(px.b), 0).r, px.a);
}
