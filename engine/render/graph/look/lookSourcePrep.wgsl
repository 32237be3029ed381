// The parts of the look's grade that read no pixel, drawn into a 256 x 514
// f32 table for lookSourceMixed.wgsl (rows 0 ... 256 the same for every
// grade, row 257 the frame's, rows 258 ... 513 its tone step's, drawn again
// when the tone step's settings change): rows 0 ... 255 hold the encode of
// every binary16 channel value (texel i: bits i, clamped to [0, 1]), row 256
// the decode of every byte count q (texel q), row 257 the frame's constants:
// texel 0 saturation, hue, cosine and sine of the turn; texel 1 the tone
// step's 1 / gamma, contrast factor and lift. Rows 258 ... 513 hold the tone
// step over runs of channel values: texel k (row 258 + k / 256) covers the
// values of bits k 2^14 up to (k + 1) 2^14 - 1 (at most 1). Where the counts
// of its ends are the same or one apart it holds 0 (r), the decode of the
// first end's count (g), of the last end's (b), and the offset in the run of
// the first value with the last end's count (a; 0 where the ends agree);
// elsewhere -1 (r). The tone step is monotone in its input (its power rises
// over [0, 1]; every step after it is one rounded operation by a constant,
// so the whole step never falls, or never rises where the contrast factor
// is negative), so a run whose ends are one count apart changes count once,
// at that offset, found by halving.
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
  // Row 256 and the runs share the decode.
  var counts = vec2f(f32(p.x));
  var run = 0.0;
  var offset = 0u;
  if (p.y > 257) {
    let k = u32((p.y - 258) * 256 + p.x);
    let first = k << 14u;
    let last = min(first | 0x3fffu, 0x3f800000u);
    let t = grade_tone_constants(grade.tone);
    // The ends, then the halving between values of the first count (below)
    // and of the last (above); one call of the tone step. Sixteen steps: the
    // two ends, then 14 halvings of a run of 2^14 - 1 values.
    var below = first;
    var above = last;
    for (var i = 0u; i < opaque_count(16u); i++) {
      var at = above;
      if (i == 0u) {
        at = first;
      } else if (i > 1u) {
        if (above - below <= 1u) { break; }
        at = below + (above - below) / 2u;
      }
      let q = grade_tone(bitcast<f32>(at), t);
      if (i < 2u) {
        counts[i] = q;
        if (i == 1u && abs(counts.y - counts.x) != 1.0) { break; }
      } else if (q == counts.y) {
        above = at;
      } else {
        below = at;
      }
    }
    run = select(-1.0, 0.0, counts.x == counts.y || abs(counts.y - counts.x) == 1.0);
    if (counts.x != counts.y) { offset = above - first; }
  }
  var decoded = vec2f(0.0);
  if (run >= 0.0) {
    for (var i = 0u; i < opaque_count(2u); i++) {
      // The decode of the texel the count names (a count of -0 names texel 0).
      decoded[i] = grade_decode(exact_div(f32(u32(max(counts[i], 0.0))), 255.0));
    }
  }
  if (p.y == 256) { return vec4f(decoded.x, 0.0, 0.0, 1.0); }
  return vec4f(run, decoded, f32(offset));
}
