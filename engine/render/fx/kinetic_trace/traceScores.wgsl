// Scores pass, one fragment per shake shift (25 x 1): the mean difference
// between this frame's luminance and the analysis anchor moved by the shift,
// on every third analysis pixel inside a 4-pixel margin.
//! import "fx/kinetic_trace/traceCommon.wgsl"

@group(0) @binding(0) var<uniform> step: TraceStep;
@group(0) @binding(1) var cur_tex: texture_2d<f32>;
@group(0) @binding(2) var anchor_tex: texture_2d<f32>;

@fragment
fn fs_scores(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let i = i32(floor(pos.x));
  let shift = vec2i(i % 5 - 2, i / 5 - 2);
  let ah = i32(step.sizes.w);
  var sum = 0.0;
  var count = 0.0;
  for (var y = 4; y < ah - 4; y = y + 3) {
    for (var x = 4; x < 92; x = x + 3) {
      let c = textureLoad(cur_tex, vec2i(x, y), 0).x;
      let a = textureLoad(anchor_tex, vec2i(x, y) + shift, 0).x;
      sum = sum + abs(c - a);
      count = count + 1.0;
    }
  }
  return vec4f(sum / max(1.0, count), 0.0, 0.0, 1.0);
}
