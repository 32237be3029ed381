// Holo analysis halved: the mean of four filtered reads half a texel from
// the target pixel's centre, of the luma (red) alone, the one channel read
// of the halvings; the others are written 0.
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"

struct DownsampleParams {
  texel: vec2f,     // one texel of the input in uv
  reserved: vec2f,
}

@group(0) @binding(0) var<uniform> down: DownsampleParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var holo_sampler: sampler;

@fragment
fn fs_downsample(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = vec2f(max(textureDimensions(src) / 2u, vec2u(1u)));
  let uv = holoDivide2(frag.xy, size);
  let o = down.texel * 0.5;
  var sum = vec4f(0.0);
  for (var i = 0u; i < opaque_count(4u); i = i + 1u) {
    let s = vec2f(select(-1.0, 1.0, (i & 1u) == 1u), select(-1.0, 1.0, i >= 2u));
    sum = sum + holoSampleSome(src, uv + s * o, 0u, 1u);
  }
  return roundHalf4(sum * 0.25);
}
