// The look's grade of one texel, read from the tables of LookRuntime: a
// grade that treats each channel alone reads one table of every binary16
// value; one that mixes channels reads lookSourcePrep.wgsl's table (the
// encode and decode, the tone runs and the frame's constants) and mixes per
// texel. The same steps as lookSource.wgsl, so the same bytes.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "graph/look/lookGrade.wgsl"
//! import "graph/look/lookHalfTexel.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// Switched on in a program that grades what it reads; LOOK_READ_MIXED
// switched off for a grade that keeps the channels apart
// (look::graded_text).
const LOOK_READ_GRADED: bool = false;
const LOOK_READ_MIXED: bool = true;

// px through the program's grade: as it is in an ungraded program.
fn look_graded_read(px: vec4f, table: texture_2d<f32>) -> vec4f {
  if (!LOOK_READ_GRADED) { return px; }
  if (LOOK_READ_MIXED) { return look_graded_mixed(px, table); }
  return look_graded_channels(px, table);
}

fn look_graded_channels(px: vec4f, table: texture_2d<f32>) -> vec4f {
  return vec4f(textureLoad(table, table_texel(px.r), 0).r, textureLoad(table, table_texel(px.g), 0).r,
               textureLoad(table, table_texel(px.b), 0).r, px.a);
}

fn look_graded_mixed(px: vec4f, table: texture_2d<f32>) -> vec4f {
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
  for (var i = 0u; i < channels; i++) {
    // The decode of the count from the value's run, where the run has one
    // or changes once (at an offset it holds).
    var run = vec4f(-1.0, 0.0, 0.0, 0.0);
    let b = bitcast<u32>(clamp(rgb[i], 0.0, 1.0));
    if (!repro_is_nan(rgb[i]) && b <= 0x3f800000u) {
      run = textureLoad(table, vec2i(i32(b >> 14u) & 255, 258 + i32(b >> 22u)), 0);
    }
    var d = select(run.y, run.z, f32(b & 0x3fffu) >= run.w);
    if (run.x < 0.0) {
      // The tone step's constants, read only where a value needs the step.
      let q = grade_tone(rgb[i], textureLoad(table, vec2i(1, 257), 0).xyz);
      if (q >= 0.0 && q <= 255.0) {
        d = textureLoad(table, vec2u(wholeToU32(q), 256u), 0).r;
      } else {
        d = grade_decode(exact_div(q, 255.0));
      }
    }
    rgb[i] = d + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}
