// Riso glow resolve: the forward pass's ink laid over the paper, finished,
// weighted and added into the output once per sub-sample.
//! import "shared/wgsl/documentSample.wgsl"

@group(0) @binding(0) var ink: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var light: texture_storage_2d<rgba16float, read>;  // ink coverage, 0, 0, edge light
@group(0) @binding(2) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(3) var<uniform> paper: vec4f;   // paper colour, paper opacity
@group(0) @binding(4) var<uniform> finish: vec4f;  // emissive gain, additive, sample weight, 0
@group(0) @binding(5) var<uniform> offset: vec2f;  // the sub-sample offset

@fragment
fn fs_resolve(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  // The ink targets have the output's size: every fragment's texel is in range.
  let i = textureLoad(ink, at);
  let l = textureLoad(light, at);
  let cov = l.r;
  let edge = l.a;
  let dims = vec2f(textureDimensions(src));
  let drawn = vec2f(textureDimensions(ink));
  let scale = select(dims.x / max(drawn.x, 1.0), 1.0, all(dims == drawn));
  let a = documentSampleTexels(src, frag.xy + offset - 0.5, scale).a;
  var paperRgb = vec3f(0.0);
  var paperA = 0.0;
  if (paper.a > 0.001) {
    paperRgb = paper.rgb;
    paperA = paper.a * select(a, 0.0, a < 10.0 / 255.0);
  }
  var color: vec3f;
  var alpha: f32;
  if (finish.y > 0.5) {
    color = min(paperRgb + i.rgb, vec3f(1.0));
    alpha = clamp(max(paperA, i.a), 0.0, 1.0);
  } else {
    let acc = i + vec4f(paperRgb * paperA, paperA) * (1.0 - i.a);
    alpha = acc.a;
    color = select(paperRgb, acc.rgb / acc.a, acc.a > 0.0001);
  }
  let gain = max(finish.x, 0.0);
  return vec4f(color * (mix(1.0, gain, cov) + edge), alpha) * finish.z;
}
