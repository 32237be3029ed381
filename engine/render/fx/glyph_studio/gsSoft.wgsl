// Glyph studio soft field: a small tone field of the picture (source pass)
// blurred by a 13-tap Gaussian across and then down; the flow layout bends
// its rows along it.
//! import "fx/glyph_studio/gsShared.wgsl"

struct GsBlur {
  dir: vec4f,  // direction x, y, step in texels, 1 for the source pass
}

@group(0) @binding(1) var<uniform> blur: GsBlur;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var field_tex: texture_2d<f32>;
@group(0) @binding(4) var src_sampler: sampler;

fn gsFieldLoad(i: vec2i) -> f32 {
  let top = vec2i(gs.soft.xy) - vec2i(1);
  return textureLoad(field_tex, clamp(i, vec2i(0), top), 0).x;
}

@fragment
fn fs_soft(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = floor(frag.xy);
  if (blur.dir.w > 0.5) {
    let footprint = gs.frame.xy / gs.soft.xy;
    var sum = 0.0;
    for (var j = 0u; j < 4u; j = j + 1u) {
      for (var i = 0u; i < 4u; i = i + 1u) {
        let p = (texel + (vec2f(f32(i), f32(j)) + 0.5) / 4.0) * footprint;
        let r = gsRead(src_tex, src_sampler, p);
        sum = sum + r.tone * r.cover + 0.5 * (1.0 - r.cover);
      }
    }
    return vec4f(sum / 16.0, 0.0, 0.0, 1.0);
  }
  let d = blur.dir.xy;
  var sum = 0.0;
  var weights = 0.0;
  for (var k = -6; k <= 6; k = k + 1) {
    let fk = f32(k);
    let w = exp(-fk * fk / (2.0 * 2.4 * 2.4));
    let p = texel + d * fk * blur.dir.z;
    let along = dot(p, d);
    let base = floor(along);
    let f = along - base;
    let across = texel * (vec2f(1.0) - d);
    let a = vec2i(across + d * base);
    let b = vec2i(across + d * (base + 1.0));
    sum = sum + mix(gsFieldLoad(a), gsFieldLoad(b), f) * w;
    weights = weights + w;
  }
  return vec4f(sum / weights, 0.0, 0.0, 1.0);
}
