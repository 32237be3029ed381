// Brand generator reduce pass: the picture at the analysis size as display
// numbers and coverage, a box of bilinear taps per analysis pixel. The first
// fragment clears the frame's counters.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var linear_sampler: sampler;
@group(0) @binding(3) var<storage, read_write> counts: array<atomic<u32>, 16>;

@fragment
fn fs_reduce(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let px = floor(fragPos.xy);
  if (px.x == 0.0 && px.y == 0.0) {
    for (var k = 0u; k < 16u; k++) { atomicStore(&counts[k], 0u); }
  }
  let srcSize = vec2f(textureDimensions(src));
  let cell = srcSize / max(params.analysis.xy, vec2f(1.0));
  let taps = clamp(ceil(cell * 0.5), vec2f(1.0), vec2f(8.0));
  let origin = px * cell;
  var sum = vec4f(0.0);
  for (var y = 0.0; y < taps.y; y += 1.0) {
    for (var x = 0.0; x < taps.x; x += 1.0) {
      let uv = (origin + (vec2f(x, y) + 0.5) * cell / taps) / srcSize;
      let t = textureSampleLevel(src, linear_sampler, uv, 0.0);
      sum += vec4f(b2Display(t.rgb), clamp(t.a, 0.0, 1.0));
    }
  }
  return sum / (taps.x * taps.y);
}
