// Holo composite's axis tables: what its reads work out from a pixel's
// column alone or its row alone, once a frame instead of once a pixel. One
// texel per column (x < width) or per row (y < height) of the output, in
// three rows of the table; each read is coded as one number (holoAxisCode):
//   0  the scene reads of a column: the pixel's own, then the smear taps
//      right and left by 0.006, then right by 0.014;
//   1  the scene read left by 0.014 (the last smear tap), the source read,
//      the column's uv;
//   2  the row's uv, the scene read, its flags (HOLO_SCENE_ROW_ALONE,
//      HOLO_SCENE_ABOVE_FINITE, HOLO_SOURCE_ROW_ALONE), the source read.
// Its block is the output's with hdr.z 1 where the source is the output's
// size (its rows flagged in source_rows), else 0.
//! import "fx/holo/holoShared.wgsl"
//! import "fx/holo/holoSample.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

@group(0) @binding(0) var<uniform> params: HoloParams;
@group(0) @binding(1) var scene_tex: texture_2d<f32>;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var scene_rows: texture_2d<f32>;  // holoRows.wgsl
@group(0) @binding(4) var source_rows: texture_2d<f32>;

// The column offset of scene read k: 0 for the pixel's own, then right and
// left of it by 0.006, then by 0.014.
fn holoSmearReach(k: u32) -> f32 {
  let i = k - 1u;
  let reach = select(0.006, 0.014, i >= 2u);
  let side = select(1.0, -1.0, (i & 1u) == 1u);
  return select(side * reach, 0.0, k == 0u);
}

// Scene read k of the column at uv.x.
fn holoSmearCode(uv: f32, k: u32) -> f32 {
  let g = holoGrid(scene_tex, vec2f(uv + holoSmearReach(k), 0.5));
  return holoAxisCode(g.base.x, g.w.x);
}

@fragment
fn fs_axes(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let entry = u32(frag.y);
  let uv = holoDivide2(frag.xy, params.output.xy);
  if (entry == 0u) {
    return vec4f(holoSmearCode(uv.x, 0u), holoSmearCode(uv.x, 1u), holoSmearCode(uv.x, 2u), holoSmearCode(uv.x, 3u));
  }
  if (entry == 1u) {
    let g = holoGrid(src, vec2f(uv.x, 0.5));
    return vec4f(holoSmearCode(uv.x, 4u), holoAxisCode(g.base.x, g.w.x), uv.x, 0.0);
  }
  let along = vec2f(0.5, holoDivide(frag.x, params.output.y));
  let scene = holoGrid(scene_tex, along);
  let above = holoTexel(scene, vec2i(0, 0));
  let below = holoTexel(scene, vec2i(0, 1));
  let flagged = scene.w.y == 0.0 && textureLoad(scene_rows, vec2i(0, below.y), 0).x == 0.0;
  let aboveFinite = flagged && textureLoad(scene_rows, vec2i(0, above.y), 0).x == 0.0;
  let g = holoGrid(src, along);
  // The source's flags are bound (not read) where the source is not the
  // output's size (hdr.z 0).
  let alone = params.hdr.z == 1.0 && g.w.y == 0.0 &&
              textureLoad(source_rows, vec2i(0, holoTexel(g, vec2i(0, 0)).y), 0).x == 0.0 &&
              textureLoad(source_rows, vec2i(0, holoTexel(g, vec2i(0, 1)).y), 0).x == 0.0;
  let flags = select(0u, HOLO_SCENE_ROW_ALONE, flagged) | select(0u, HOLO_SCENE_ABOVE_FINITE, aboveFinite) |
              select(0u, HOLO_SOURCE_ROW_ALONE, alone);
  return vec4f(along.y, holoAxisCode(scene.base.y, scene.w.y), f32(flags), holoAxisCode(g.base.y, g.w.y));
}
