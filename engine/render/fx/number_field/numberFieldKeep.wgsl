// Number field survey, one overlap round: a candidate stays placed unless a
// placed neighbour of higher priority (higher tone, or equal tone and a
// smaller column-major index) within the keep radius overlaps its label box.
// Boxes are measured with the digits of (column-major index + 1).
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

@group(0) @binding(0) var<uniform> nf: NfParams;
@group(0) @binding(1) var cells: texture_2d<f32>;
@group(0) @binding(2) var placed: texture_2d<f32>;

@fragment
fn fs_keep(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let g = vec2i(frag.xy);
  let c = textureLoad(cells, g, 0);
  if (c.w < 0.5) { return vec4f(c.xyz, 0.0); }
  let cols = i32(max(nf.size.z, 1.0));
  let rows = i32(max(nf.size.w, 1.0));
  let index = g.x * rows + g.y;
  let box = nfLabelBox(nf, nfFontFor(nf, c.z), nfDigits(u32(index) + 1u));
  let r = clamp(i32(floor(nf.hdr.z)), 1, 4);
  for (var dy = -r; dy <= r; dy = dy + 1) {
    for (var dx = -r; dx <= r; dx = dx + 1) {
      let n = g + vec2i(dx, dy);
      if ((dx == 0 && dy == 0) || n.x < 0 || n.y < 0 || n.x >= cols || n.y >= rows) { continue; }
      let o = textureLoad(placed, n, 0);
      if (o.w < 0.5) { continue; }
      let other = n.x * rows + n.y;
      if (!(o.z > c.z || (o.z == c.z && other < index))) { continue; }
      let ob = nfLabelBox(nf, nfFontFor(nf, o.z), nfDigits(u32(other) + 1u));
      let halfX = repro_mul(repro_add(box.x, ob.x), 0.5);
      let halfY = repro_mul(repro_add(box.y, ob.y), 0.5);
      if (abs(o.x - c.x) < halfX && abs(o.y - c.y) < halfY) { return vec4f(c.xyz, 0.0); }
    }
  }
  return vec4f(c.xyz, 1.0);
}
