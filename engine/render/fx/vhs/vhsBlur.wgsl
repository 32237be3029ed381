// One leg of the VHS bloom at a quarter of each side: five taps along
// blur.xy, read with the explicit bilinear filter (the horizontal leg reads
// the full-size signal, so it downsamples and blurs in one draw).

//! import "shared/wgsl/texelQuad.wgsl"
//! import "fx/vhs/vhsShared.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
@group(0) @binding(1) var blur_src: texture_2d<f32>;
@group(0) @binding(2) var blur_sampler: sampler;

// vhsSample3 of blur_src at flipUv(uv), skipping the x steps where a read
// sits on a column of texel centres (most reads of the vertical leg), and
// there the loads of the right texels, which those steps alone read.
fn T(uv: vec2f) -> vec3f {
  let q = cornerQuadUnorm(blur_src, texelCornerClamped(blur_src, flipUv(uv)));
  return vhsBilinear(q, 3u, true).rgb;
}

@fragment
fn fs_blur(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = labUv(frag.xy, params.quarter);
  let dir = params.blur.xy;
  let c = T(uv) * 0.227 + T(uv + 1.385 * dir) * 0.316 + T(uv - 1.385 * dir) * 0.316 + T(uv + 3.23 * dir) * 0.070 +
          T(uv - 3.23 * dir) * 0.070;
  return vec4f(c, 1.0);
}
