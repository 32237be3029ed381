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
    rgb[i] = look_mixed_encoded(px[i], textureLoad(table, table_texel(px[i]), 0).r);
  }
  let mix = textureLoad(table, look_mix_texel, 0);
  rgb = grade_mix(rgb, mix.x, mix.y, mix.z, mix.w);
  for (var i = 0u; i < channels; i++) {
    let at = look_mixed_run_texel(rgb[i]);
    var run = vec4f(-1.0, 0.0, 0.0, 0.0);
    if (at.x >= 0) { run = textureLoad(table, at, 0); }
    var d = look_mixed_run_decode(rgb[i], run);
    if (run.x < 0.0) {
      // The tone step's constants, read only where a value needs the step.
      let q = grade_tone(rgb[i], textureLoad(table, look_tone_texel, 0).xyz);
      d = look_mixed_count_decode(q, textureLoad(table, look_count_texel(q), 0).r);
    }
    rgb[i] = d + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}

// look_graded_mixed with the table read as a read-only storage texture (it
// is always rgba32float); every texel it reads lies inside the table.
fn look_graded_mixed_storage(px: vec4f, table: texture_storage_2d<rgba32float, read>) -> vec4f {
  let channels = opaque_count(3u);
  var rgb: vec3f;
  for (var i = 0u; i < channels; i++) {
    rgb[i] = look_mixed_encoded(px[i], textureLoad(table, table_texel(px[i])).r);
  }
  let mix = textureLoad(table, look_mix_texel);
  rgb = grade_mix(rgb, mix.x, mix.y, mix.z, mix.w);
  for (var i = 0u; i < channels; i++) {
    let at = look_mixed_run_texel(rgb[i]);
    var run = vec4f(-1.0, 0.0, 0.0, 0.0);
    if (at.x >= 0) { run = textureLoad(table, at); }
    var d = look_mixed_run_decode(rgb[i], run);
    if (run.x < 0.0) {
      let q = grade_tone(rgb[i], textureLoad(table, look_tone_texel).xyz);
      d = look_mixed_count_decode(q, textureLoad(table, look_count_texel(q)).r);
    }
    rgb[i] = d + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}

// The texels of the mixing table's frame constants: the mix's, the tone
// step's.
const look_mix_texel = vec2i(0, 257);
const look_tone_texel = vec2i(1, 257);

// The encode of channel value x from its table texel's value t; a NaN's
// payload is not in the table's index (its texel lies inside the table all
// the same), so its encode is worked out.
fn look_mixed_encoded(x: f32, t: f32) -> f32 {
  if (repro_is_nan(x)) { return grade_encode(clamp(x, 0.0, 1.0)); }
  return t;
}

// The texel of the run that holds mixed value v (clamped to [0, 1]); x is
// -1 where v has none (NaN, or a clamp that gave -0).
fn look_mixed_run_texel(v: f32) -> vec2i {
  let b = bitcast<u32>(clamp(v, 0.0, 1.0));
  if (repro_is_nan(v) || b > 0x3f800000u) { return vec2i(-1); }
  return vec2i(i32(b >> 14u) & 255, 258 + i32(b >> 22u));
}

// The decode of v's count from its run, where the run has one count or
// changes once (at the offset it holds).
fn look_mixed_run_decode(v: f32, run: vec4f) -> f32 {
  let b = bitcast<u32>(clamp(v, 0.0, 1.0));
  return select(run.y, run.z, f32(b & 0x3fffu) >= run.w);
}

// The texel of byte count q's decode in the table's row 256. A count is a
// whole number in [0, 255] or NaN (texel 0, its decode worked out instead).
fn look_count_texel(q: f32) -> vec2u {
  return vec2u(wholeToU32(q), 256u);
}

// The decode of byte count q from its texel's value t.
fn look_mixed_count_decode(q: f32, t: f32) -> f32 {
  if (q >= 0.0 && q <= 255.0) { return t; }
  return grade_decode(exact_div(q, 255.0));
}
