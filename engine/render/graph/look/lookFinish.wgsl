// The look's finish: the glow halos added in display space, then paper,
// grain and decode; their hashes read from "hashes"
// (lookFinishHashes.wgsl) when either is on.
//! import "graph/look/lookColor.wgsl"
//! import "graph/look/lookFinishUniforms.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> finish: LookFinish;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var wide: texture_2d<f32>;
@group(0) @binding(3) var tight: texture_2d<f32>;
@group(0) @binding(4) var src_sampler: sampler;
@group(0) @binding(5) var hashes: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let sample = textureSampleLevel(src, src_sampler, uv, 0.0);
  var rgb = look_encode3(max(sample.rgb, vec3f(0.0)));
  if (finish.glow > 0.001) {
    // Without glow "wide" and "tight" are bound to the finish's input: not read.
    let w = textureSampleLevel(wide, src_sampler, uv, 0.0);
    let t = textureSampleLevel(tight, src_sampler, uv, 0.0);
    let aw = select(1.0, w.a, finish.glowAlpha > 0.5);
    let at = select(1.0, t.a, finish.glowAlpha > 0.5);
    rgb = rgb + finish.glow * (w.rgb * aw + 0.9 * t.rgb * at);
  }
  var h = vec4f(0.0);
  if (finish.paper > 0.0 || finish.noise > 0.0) { h = textureLoad(hashes, wholeToU32x2(floor(position.xy)), 0); }
  // Without paper the grain's hash is the only one, in r.
  let grain = select(h.r, h.b, finish.paper > 0.0);
  return look_tail_with(rgb, sample, look_fibre(h.rgb), grain, finish.paper, finish.noise, finish.restoreDisplay);
}
