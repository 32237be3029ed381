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
// holds their count where both ends have the same one, else -1 (r), and the
// decode of that count (g; 0 without one). The tone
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
  if (p.y == 257) {
    if (p.x == 0) {
      var cs = vec2f(0.0);
      if (grade.hue != 0.0) { cs = grade_hue_turn(grade.hue); }
      return vec4f(grade.tone.w, grade.hue, cs);
    }
    return vec4f(grade_tone_constants(grade.tone), 0.0);
  }
  // Row 256 and the runs share one decode: of the texel's count, or of a
  // run's count where its ends agree.
  var count = f32(p.x);
  var run = 0.0;
  if (p.y > 257) {
    let k = u32((p.y - 258) * 256 + p.x);
    let ends = vec2u(k << 14u, min((k << 14u) | 0x3fffu, 0x3f800000u));
    let t = grade_tone_constants(grade.tone);
    var q: vec2f;
    for (var i = 0u; i < opaque_count(2u); i++) {
      q[i] = grade_tone(bitcast<f32>(ends[i]), t);
    }
    run = select(-1.0, q.x, q.x == q.y);
    // The decode of the texel the count names (a count of -0 names texel 0).
    count = select(-1.0, f32(u32(max(run, 0.0))), run >= 0.0);
  }
  var decoded = 0.0;
  if (count >= 0.0) { decoded = grade_decode(exact_div(count, 255.0)); }
  if (p.y == 256) { return vec4f(decoded, 0.0, 0.0, 1.0); }
  return vec4f(run, decoded, 0.0, 1.0);
}
