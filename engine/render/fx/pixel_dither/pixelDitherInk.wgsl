// Pixel dither: the premultiplied ink one block lays at a pixel, shared by
// the forward quads and the full-screen ink-in-place pass.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "fx/pixel_dither/pixelDitherParams.wgsl"
//! import "fx/pixel_dither/pixelDitherPixel.wgsl"

// The density pattern of a block below the core zone at `local`.
fn pdPattern(params: PixelDitherParams, glyphs: texture_2d<f32>, samp: sampler, local: vec2f, size: vec2f, zone: f32,
             e: f32) -> f32 {
  let t = params.thresholds;
  let u = params.hdr.w;
  let B = params.look.x;
  if (zone >= t.y) {
    let inside = all(local >= vec2f(u / 2.0)) && all(local < size - u / 2.0);
    return select(0.0, min(1.0, 0.58 + e), inside);
  }
  if (zone >= t.z) {
    let w = max(0.6 * u, 0.08 * B);
    var on = false;
    for (var i = 1u; i <= 3u; i = i + 1u) {
      let at = B * f32(i) / 4.0;
      on = on || abs(local.y - at) <= w / 2.0 || abs(local.x - at) <= w / 2.0;
    }
    return select(0.0, min(1.0, 0.45 + e), on);
  }
  if (zone >= t.w) {
    let z = min(1.0, 0.38 + e);
    let r = max(u, 0.07 * B);
    let centres = array<vec2f, 4>(vec2f(0.22, 0.22), vec2f(0.78, 0.22), vec2f(0.22, 0.78), vec2f(0.78, 0.78));
    // Products kept out of the sums after them, so that no back end fuses
    // them in one program and not the other.
    let edge = opq(0.75 * u);
    var a = 0.0;
    for (var i = 0u; i < 4u; i = i + 1u) {
      let c = centres[i] * B;
      let d = length(local - vec2f(opq(c.x), opq(c.y)));
      a = max(a, (1.0 - smoothstep(r - edge, r + edge, d)) * z);
    }
    let m = (clamp(local / B, vec2f(0.0), vec2f(1.0)) - 0.5) * params.hdr.z;
    let g = 0.5 + vec2f(opq(m.x), opq(m.y));
    if (all(g >= vec2f(0.0)) && all(g <= vec2f(1.0))) {
      let atlasLayout = glyphAtlasLayout(params.atlas.x, params.atlas.y, params.atlas.z);
      a = max(a, glyphCoverage(glyphs, samp, atlasLayout, 0u, g) * z);
    }
    return a;
  }
  return 0.0;
}

// The premultiplied ink of block `c` at p, a pdPixelCentre (output pixels,
// sub-sample offset added); alpha 0 where the block lays none.
fn pdInk(params: PixelDitherParams, glyphs: texture_2d<f32>, samp: sampler, c: PixelCell, p: vec2f) -> vec4f {
  if (c.style.w < 0.5) { return vec4f(0.0); }
  if (any(p < c.clip.xy) || any(p >= c.clip.zw)) { return vec4f(0.0); }
  let size = c.geometry.zw;
  var local = p - c.geometry.xy;
  if (any(local < vec2f(0.0)) || any(local >= size)) { return vec4f(0.0); }
  let shrink = c.style.z;
  if (shrink < 0.999) {
    local = (local - size / 2.0) / max(0.05, shrink) + size / 2.0;
    if (any(local < vec2f(0.0)) || any(local > size)) { return vec4f(0.0); }
  }
  var alpha = 1.0;
  if (c.style.x < params.thresholds.x) { alpha = pdPattern(params, glyphs, samp, local, size, c.style.x, c.style.y); }
  let a = clamp(alpha, 0.0, 1.0) * c.color.a;
  if (a <= 0.001) { return vec4f(0.0); }
  return vec4f(c.color.rgb * a, a);
}
