// The particle brush's output: the premultiplied trail over the picture
// (as much of it as the underlay asks), as straight colour.
//! import "shared/wgsl/half.wgsl"

struct BrushResolve {
  underlay: f32,
  pad0: f32,
  pad1: f32,
  pad2: f32,
}

@group(0) @binding(0) var<uniform> resolve: BrushResolve;
@group(0) @binding(1) var trail_tex: texture_2d<f32>;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var trail_samp: sampler;

@fragment
fn fs_resolve(@location(0) uv: vec2f) -> @location(0) vec4f {
  let t = textureSampleLevel(trail_tex, trail_samp, uv, 0.0);
  let s = textureSampleLevel(src_tex, trail_samp, uv, 0.0);
  let a = s.a * resolve.underlay;
  let r = t + vec4f(s.rgb * a, a) * (1.0 - t.a);
  if (r.a <= 0.0001) { return vec4f(0.0); }
  return roundHalf4(vec4f(r.rgb / r.a, r.a));
}
