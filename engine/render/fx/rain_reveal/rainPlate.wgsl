// Rain reveal plate: the plain ground inside the picture's coverage, with
// an optional ghost of the picture over it, premultiplied and rounded to
// binary16. Drawn first in the drops' pass.
//! import "shared/wgsl/half.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_plate(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let size = vec2f(textureDimensions(src));
  let at = vec2i(floor(floor(fragPos.xy) * size / max(params.size.xy, vec2f(1.0))));
  let s = textureLoad(src, clamp(at, vec2i(0), vec2i(size) - 1), 0);
  if (s.a < 10.0 / 255.0) { return vec4f(0.0); }
  var rgb = params.ground.rgb;
  var alpha = params.ground.a * s.a;
  let g = clamp(params.finish.x, 0.0, 2.0);
  if (g > 0.0) {
    let ga = clamp(g * s.a, 0.0, 1.0);
    let oa = ga + alpha * (1.0 - ga);
    if (oa > 0.0) {
      rgb = (s.rgb * ga + rgb * alpha * (1.0 - ga)) / oa;
      alpha = oa;
    }
  }
  return round_half4(vec4f(rgb * alpha, alpha));
}
