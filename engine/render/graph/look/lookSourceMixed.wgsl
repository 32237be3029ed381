// The look's grade where saturation or hue mix the channels, reading the
// per-channel ends and the frame's constants from lookSourcePrep.wgsl's table
// (the ends kept across frames, the constants drawn this frame): the same
// steps on the same values as lookSource.wgsl, so the same bytes.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "graph/look/lookGrade.wgsl"
//! import "graph/look/lookHalfTexel.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var table: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = textureLoad(src, vec2i(floor(position.xy)), 0);
  let channels = opaque_count(3u);
  var rgb: vec3f;
  for (var i = 0u; i < channels; i++) {
    // A NaN's payload is not in the table's index.
    if (!repro_is_nan(px[i])) {
      rgb[i] = textureLoad(table, table_texel(px[i]), 0).r;
    } else {
      rgb[i] = grade_encode(clamp(px[i], 0.0, 1.0));
    }
  }
  let mix = textureLoad(table, vec2i(0, 257), 0);
  rgb = grade_mix(rgb, mix.x, mix.y, mix.z, mix.w);
  let t = textureLoad(table, vec2i(1, 257), 0).xyz;
  for (var i = 0u; i < channels; i++) {
    let q = grade_tone(rgb[i], t);
    var d: f32;
    if (q >= 0.0 && q <= 255.0) {
      d = textureLoad(table, vec2i(i32(q), 256), 0).r;
    } else {
      d = grade_decode(exact_div(q, 255.0));
    }
    rgb[i] = d + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}
