// The parts of the look's grade that read no pixel, drawn into a 256 x 258
// f32 table for lookSourceMixed.wgsl (rows 0 ... 256 the same for every
// grade, row 257 the frame's): rows 0 ... 255 hold the encode of every
// binary16 channel value (texel i: bits i, clamped to [0, 1]), row 256 the
// decode of every byte count q (texel q), row 257 the frame's constants:
// texel 0 saturation, hue, cosine and sine of the turn; texel 1 the tone
// step's 1 / gamma, contrast factor and lift.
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
  if (p.x == 0) {
    var cs = vec2f(0.0);
    if (grade.hue != 0.0) { cs = grade_hue_turn(grade.hue); }
    return vec4f(grade.tone.w, grade.hue, cs);
  }
  return vec4f(grade_tone_constants(grade.tone), 0.0);
}
