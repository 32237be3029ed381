// Holo analysis at a quarter of the source: luma, and its change eight
// document pixels right and down (the edges the motes stretch along).
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var holo_sampler: sampler;

fn holoAlphaLuma(c: vec4f) -> f32 {
  return holoLuma(c.rgb) * c.a;
}

@fragment
fn fs_analyze(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = max(floor(params.output.xy * 0.25), vec2f(1.0));
  let uv = holoDivide2(frag.xy, size);
  let t = vec2f(1.0 / max(params.source.x, 1.0), 1.0 / max(params.source.y, 1.0)) * params.hdr.y;
  // The pixel, then right, then down: one read in a loop, compiled once.
  var l = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    let o = vec2f(select(0.0, 8.0 * t.x, i == 1u), select(0.0, 8.0 * t.y, i == 2u));
    l[i] = holoAlphaLuma(holoSampleSome(src, uv + o, 0u, 4u));
  }
  let base = l.x;
  let sx = l.y;
  let sy = l.z;
  return roundHalf4(vec4f(base, abs(sx - base) + abs(sy - base), 0.0, 1.0));
}
