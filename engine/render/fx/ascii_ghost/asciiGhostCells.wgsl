// Ascii ghost, cell reduction: one texel per grid cell, the matte-aware
// mean of five bilinear taps (centre and the four quarter points), each tap
// with weights rounded to 1/256 and stored rounded to binary16.
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/ascii_ghost/asciiGhostShared.wgsl"

@group(0) @binding(0) var<uniform> ag: AgParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

fn agTexel(p: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(p, vec2i(0), last), 0);
}

fn agTap(uv: vec2f) -> vec4f {
  let q = uv * vec2f(textureDimensions(src)) - 0.5;
  let o = floor(q);
  let f = round((q - o) * 256.0) / 256.0;
  let i = vec2i(o);
  let top = mix(agTexel(i), agTexel(i + vec2i(1, 0)), f.x);
  let bottom = mix(agTexel(i + vec2i(0, 1)), agTexel(i + vec2i(1, 1)), f.x);
  return roundHalf4(mix(top, bottom, f.y));
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let counts = ag.size.zw;
  let c = gridCellAt(frag.xy / counts, counts);
  let q = c.sizeUv * 0.25;
  var rgb = vec3f(0.0);
  var alpha = 0.0;
  for (var k = 0u; k < 5u; k = k + 1u) {
    var uv = c.centerUv;
    if (k == 1u) { uv = c.centerUv - q; }
    if (k == 2u) { uv = c.centerUv + vec2f(q.x, -q.y); }
    if (k == 3u) { uv = c.centerUv + vec2f(-q.x, q.y); }
    if (k == 4u) { uv = c.centerUv + q; }
    let t = agTap(uv);
    rgb = rgb + t.rgb * t.a;
    alpha = alpha + t.a;
  }
  // The sampler is part of the program's interface; the taps filter by hand.
  _ = src_sampler;
  return roundHalf4(vec4f(rgb / max(0.001, alpha), alpha * 0.2));
}
