// One leg of the VHS bloom at a quarter of each side: five taps along
// blur.xy, read with the explicit bilinear filter (the horizontal leg reads
// the full-size signal, so it downsamples and blurs in one draw).

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "fx/vhs/vhsShared.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
// The signal or the horizontal leg, rgba8unorm, read as a read-only
// storage texture.
@group(0) @binding(1) var blur_src: texture_storage_2d<rgba8unorm, read>;
@group(0) @binding(2) var blur_sampler: sampler;

// vhsSample3's bilinear read of blur_src at flipUv(uv), skipping the x steps where a read
// sits on a column of texel centres (most reads of the vertical leg), and
// there the loads of the right texels, which those steps alone read.
fn T(uv: vec2f) -> vec3f {
  return vhsBilinearUnorm3(cornerQuadUnorm(blur_src, texelCornerClampedIn(textureDimensions(blur_src), flipUv(uv))));
}

// Tap j after the centre one, in the order they are summed: (offset along
// blur.xy, weight), from selects rather than a constant array indexed at
// run time.
fn blurTap(j: u32) -> vec2f {
  let far = j >= 2u;
  let side = select(1.0, -1.0, (j & 1u) == 1u);
  return vec2f(select(1.385, 3.23, far) * side, select(0.316, 0.070, far));
}

@fragment
fn fs_blur(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let uv = labUv(frag.xy, params.quarter);
  let dir = params.blur.xy;
  // The centre tap, then the others one at a time, in a loop the compiler
  // cannot unroll, so their read is compiled once.
  var c = T(uv) * 0.227;
  for (var j = 0u; j < opaque_count(4u); j++) {
    let tap = blurTap(j);
    c += T(uv + tap.x * dir) * tap.y;
  }
  return vec4f(c, 1.0);
}
