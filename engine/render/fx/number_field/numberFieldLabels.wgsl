// Number field survey: the label of each placed point, column-major from 0
// at the top of the leftmost column: (label, centre x, centre y, tone), label
// -1 for a cell that prints nothing. Labels a float texel cannot hold exactly
// (from 2^24 on) are left out rather than printed wrong.
//! import "fx/number_field/numberFieldShared.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var placed: texture_2d<f32>;
@group(0) @binding(2) var prefix: texture_2d<f32>;

const NF_EXACT_LABELS: f32 = 16777216.0;

@fragment
fn fs_labels(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let g = vec2i(frag.xy);
  let c = textureLoad(placed, g, 0);
  if (c.w < 0.5) { return vec4f(-1.0, c.xyz); }
  let before = textureLoad(prefix, vec2i(g.x, 0), 0).x;
  if (before >= NF_EXACT_LABELS) { return vec4f(-1.0, c.xyz); }
  var above = 0u;
  for (var y = 0; y < g.y; y = y + 1) {
    if (textureLoad(placed, vec2i(g.x, y), 0).w >= 0.5) { above = above + 1u; }
  }
  let label = u32(before) + above;
  if (f32(label) >= NF_EXACT_LABELS) { return vec4f(-1.0, c.xyz); }
  return vec4f(f32(label), c.xyz);
}
