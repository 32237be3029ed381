// Brand generator gradient pass: the 3 by 3 Sobel of the analysis luma,
// halved twice, beside the luma and coverage.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var small_tex: texture_2d<f32>;

fn lumaAt(p: vec2i) -> f32 {
  let size = vec2i(textureDimensions(small_tex));
  return b2Luma(textureLoad(small_tex, clamp(p, vec2i(0), size - 1), 0).rgb);
}

@fragment
fn fs_grad(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2i(floor(fragPos.xy));
  let tl = lumaAt(p + vec2i(-1, -1));
  let t = lumaAt(p + vec2i(0, -1));
  let tr = lumaAt(p + vec2i(1, -1));
  let l = lumaAt(p + vec2i(-1, 0));
  let r = lumaAt(p + vec2i(1, 0));
  let bl = lumaAt(p + vec2i(-1, 1));
  let b = lumaAt(p + vec2i(0, 1));
  let br = lumaAt(p + vec2i(1, 1));
  let gx = ((tr + 2.0 * r + br) - (tl + 2.0 * l + bl)) / 4.0;
  let gy = ((bl + 2.0 * b + br) - (tl + 2.0 * t + tr)) / 4.0;
  let here = textureLoad(small_tex, p, 0);
  return vec4f(gx, gy, b2Luma(here.rgb), here.a);
}
