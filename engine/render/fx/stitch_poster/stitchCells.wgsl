// Stitch poster reduce pass: every cell of the stitch grid as the mean of
// 6 x 6 source taps in sRGB, weighted by alpha, through the saturate and
// contrast filters; (filtered sRGB, coverage), rounded to binary16.
//! import "fx/stitch_poster/stitchShared.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> params: StitchParams;
@group(0) @binding(1) var src: texture_2d<f32>;

// Source pixel of tap t of cell c along an axis of `extent` pixels and `count` cells.
fn tapOf(c: u32, t: u32, extent: u32, count: u32) -> u32 {
  let a = c * extent;
  return min(a / count + ((a % count) * 12u + (2u * t + 1u) * extent) / (12u * count), extent - 1u);
}

fn toSrgb(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.0031308) {
    return c * 12.92;
  }
  return 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

@fragment
fn fs_cells(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2u(floor(fragPos.xy));
  let dims = textureDimensions(src);
  let counts = vec2u(params.grid.xy);
  var sum = vec3f(0.0);
  var alpha = 0.0;
  for (var k = 0u; k < 36u; k = k + 1u) {
    let x = tapOf(cell.x, k % 6u, dims.x, counts.x);
    let y = tapOf(cell.y, k / 6u, dims.y, counts.y);
    let t = textureLoad(src, vec2i(i32(x), i32(y)), 0);
    sum = sum + vec3f(toSrgb(t.r), toSrgb(t.g), toSrgb(t.b)) * t.a;
    alpha = alpha + t.a;
  }
  let c = sum / max(alpha, 0.0001);
  let s = params.look.x;
  let sat = vec3f(dot(c, vec3f(0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s)),
                  dot(c, vec3f(0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s)),
                  dot(c, vec3f(0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s)));
  let filtered = clamp((sat - 0.5) * params.look.y + 0.5, vec3f(0.0), vec3f(1.0));
  return round_half4(vec4f(filtered, alpha / 36.0));
}
