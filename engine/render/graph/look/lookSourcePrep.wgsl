// The parts of the look's grade that read no pixel, drawn into a 256 x 514
// f32 table for lookSourceMixed.wgsl (rows 0 ... 256 the same for every
// grade, row 257 the frame's, rows 258 ... 513 its tone step's, drawn again
// when the tone step's settings change): rows 0 ... 255 hold the encode of
// every binary16 channel value (texel i: bits i, clamped to [0, 1]), row 256
// the decode of every byte count q (texel q), row 257 the frame's constants:
// texel 0 saturation, hue, cosine and sine of the turn; texel 1 the tone
// step's 1 / gamma, contrast factor and lift. Rows 258 ... 513 hold the tone
// step's byte count over runs of channel values: texel k (row 258 + k / 256)
// covers the values of bits k 2^14 up to (k + 1) 2^14 - 1 (at most 1), and
// holds their count where both ends have the same one, else -1. The tone
// step is monotone in its input (its power rises over [0, 1]; every step
// after it is one rounded operation by a constant, so the whole step never
// falls, or never rises where the contrast factor is negative), so a run
// whose ends agree has that count throughout.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "graph/look/lookGrade.wgsl"

@group(0) @binding(0) var<uniform> grade: LookSource;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let p = vec2i(floor(position.xy));
  if (p.y < 256) {
    let px = textureLoad(src, p, 0);
    return vec4f(grade_encode(clamp(px.r, 0.0, 1.0)), 0.0, 0.0, 1.0);
  }
  if (p.y == 256) { return vec4f(grade_decode(exact_div(f32(p.x), 255.0)), 0.0, 0.0, 1.0); }
  if (p.y > 257) {
    let k = u32((p.y - 258) * 256 + p.x);
    let ends = vec2u(k << 14u, min((k << 14u) | 0x3fffu, 0x3f800000u));
    let t = grade_tone_constants(grade.tone);
    var q: vec2f;
    for (var i = 0u; i < opaque_count(2u); i++) {
      q[i] = grade_tone(bitcast<f32>(ends[i]), t);
    }
    return vec4f(select(-1.0, q.x, q.x == q.y), 0.0, 0.0, 1.0);
  }
  if (p.x == 0) {
    var cs = vec2f(0.0);
    if (grade.hue != 0.0) { cs = grade_hue_turn(grade.hue); }
    return vec4f(grade.tone.w, grade.hue, cs);
  }
  return vec4f(grade_tone_constants(grade.tone), 0.0);
}
