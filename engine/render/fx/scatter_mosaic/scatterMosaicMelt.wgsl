// Scatter mosaic melt columns: one texel per column, (first row, width,
// stair phase, 1) for a melting column, else (-1, 0, 0, 0).
//! import "shared/wgsl/half.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"

@group(0) @binding(1) var field: texture_2d<f32>;

@fragment
fn fs_melt(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c0 = i32(frag.x);
  let melt = sm.place.w;
  if (melt <= 0.0 || smHash(c0, 4093, 101) >= melt * 0.16) { return vec4f(-1.0, 0.0, 0.0, 0.0); }
  let rows = i32(sm.size.w);
  let width = 1.0 + floor(smHash(c0, 4093, 103) * 3.0);
  let phase = floor(smHash(c0, 4093, 107) * 2.0);
  let stop = i32(floor(f32(rows) * 0.35));
  var r0 = -1;
  for (var r = rows - 1; r >= stop; r--) {
    if (textureLoad(field, vec2i(c0, r), 0).y > 0.5) {
      r0 = r;
      break;
    }
  }
  if (r0 < 0) { r0 = i32(floor(f32(rows) * (0.75 + smHash(c0, 4093, 109) * 0.2))); }
  return roundHalf4(vec4f(f32(r0), width, phase, 1.0));
}
