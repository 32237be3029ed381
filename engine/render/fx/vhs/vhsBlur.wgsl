// One leg of the VHS bloom at a quarter of each side: five taps along
// blur.xy, read with the explicit bilinear filter (the horizontal leg reads
// the full-size signal, so it downsamples and blurs in one draw).

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "fx/vhs/vhsShared.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
@group(0) @binding(1) var blur_src: texture_2d<f32>;
@group(0) @binding(2) var blur_sampler: sampler;

// vhsSample3 of blur_src at flipUv(uv). On the vertical leg most reads sit
// on a column of texel centres, an x weight of 0: there the x steps would
// give the left texels unchanged (unorm texels, never -0) and are skipped.
fn T(uv: vec2f) -> vec3f {
  let q = texelQuad(blur_src, flipUv(uv));
  var out = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i++) {
    var top = q.t00[i];
    var bottom = q.t01[i];
    if (q.w.x != 0.0) {
      top = exact_fma_moderate(q.t10[i] - q.t00[i], q.w.x, q.t00[i]);
      bottom = exact_fma_moderate(q.t11[i] - q.t01[i], q.w.x, q.t01[i]);
    }
    out[i] = exact_fma_moderate(bottom - top, q.w.y, top);
  }
  return out;
}

@fragment
fn fs_blur(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = labUv(frag.xy, params.quarter);
  let dir = params.blur.xy;
  let c = T(uv) * 0.227 + T(uv + 1.385 * dir) * 0.316 + T(uv - 1.385 * dir) * 0.316 + T(uv + 3.23 * dir) * 0.070 +
          T(uv - 3.23 * dir) * 0.070;
  return vec4f(c, 1.0);
}
