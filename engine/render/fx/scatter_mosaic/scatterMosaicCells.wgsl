// Scatter mosaic cells: one texel per cell, five bilinear taps of the
// picture, (alpha-weighted mean colour, mean alpha).
//! import "shared/wgsl/half.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

fn smTap(uv: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(src));
  let last = vec2i(textureDimensions(src)) - 1;
  let p = uv * dims - 0.5;
  let a = floor(p);
  let f = round((p - a) * 256.0) / 256.0;
  let i = vec2i(a);
  let t00 = textureLoad(src, clamp(i, vec2i(0), last), 0);
  let t10 = textureLoad(src, clamp(i + vec2i(1, 0), vec2i(0), last), 0);
  let t01 = textureLoad(src, clamp(i + vec2i(0, 1), vec2i(0), last), 0);
  let t11 = textureLoad(src, clamp(i + vec2i(1, 1), vec2i(0), last), 0);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cr = floor(frag.xy);
  let grid = sm.size.zw;
  let offsets = array<vec2f, 5>(vec2f(0.5), vec2f(0.25, 0.25), vec2f(0.75, 0.25), vec2f(0.25, 0.75), vec2f(0.75, 0.75));
  var rgb = vec3f(0.0);
  var a = 0.0;
  for (var i = 0; i < 5; i++) {
    let t = smTap((cr + offsets[i]) / grid);
    rgb += t.rgb * t.a;
    a += t.a;
  }
  return roundHalf4(vec4f(rgb / max(0.001, a), a / 5.0));
}
