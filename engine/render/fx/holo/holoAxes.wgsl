// Holo composite's axis tables: what its reads work out from a pixel's
// column alone or its row alone, once a frame instead of once a pixel. One
// texel per column (x < width) or per row (y < height) of the output, in
// eight rows of the table:
//   0 .. 4  the scene reads of a column (the pixel's own, then the smear
//           taps in the composite's order): texel x, texel x + 1 (both
//           clamped to the edge) and the column weight;
//   5       the column's uv, then the source read's two texels and weight;
//   6       the row's uv, then the scene reads' two texels and weight;
//   7       1 where the scene reads may take the row above alone (a row
//           weight of 0 over a row flagged finite), then the source read's
//           two texels and weight.
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
@group(0) @binding(1) var scene_tex: texture_2d<f32>;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var scene_rows: texture_2d<f32>;

// The column offset of scene read k: 0 for the pixel's own, then right and
// left of it by 0.006, then by 0.014.
fn holoSmearReach(k: u32) -> f32 {
  let i = k - 1u;
  let reach = select(0.006, 0.014, i >= 2u);
  let side = select(1.0, -1.0, (i & 1u) == 1u);
  return select(side * reach, 0.0, k == 0u);
}

@fragment
fn fs_axes(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let entry = u32(frag.y);
  let uv = holoDivide2(frag.xy, params.output.xy);
  if (entry < 5u) {
    let g = holoGrid(scene_tex, vec2f(uv.x + holoSmearReach(entry), 0.5));
    return vec4f(vec2f(vec2i(holoTexel(g, vec2i(0, 0)).x, holoTexel(g, vec2i(1, 0)).x)), g.w.x, 0.0);
  }
  if (entry == 5u) {
    let g = holoGrid(src, vec2f(uv.x, 0.5));
    return vec4f(uv.x, vec2f(vec2i(holoTexel(g, vec2i(0, 0)).x, holoTexel(g, vec2i(1, 0)).x)), g.w.x);
  }
  let along = vec2f(0.5, holoDivide(frag.x, params.output.y));
  if (entry == 6u) {
    let g = holoGrid(scene_tex, along);
    return vec4f(along.y, vec2f(vec2i(holoTexel(g, vec2i(0, 0)).y, holoTexel(g, vec2i(0, 1)).y)), g.w.y);
  }
  let scene = holoGrid(scene_tex, along);
  let below = holoTexel(scene, vec2i(0, 1));
  let flagged = scene.w.y == 0.0 && textureLoad(scene_rows, vec2i(0, below.y), 0).x == 0.0;
  let g = holoGrid(src, along);
  return vec4f(select(0.0, 1.0, flagged), vec2f(vec2i(holoTexel(g, vec2i(0, 0)).y, holoTexel(g, vec2i(0, 1)).y)), g.w.y);
}
