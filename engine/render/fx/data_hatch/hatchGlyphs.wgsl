// Data hatching, glyphs pass: each cell's mark code (0 none, 1 the hatch
// glyph, 2..4 a mid-band mark, 5 or 6 a shadow-band mark) and alpha. A cell
// that draws takes the generator's state after all draws before it in
// row-major order, counted from the rows above and the cells to its left.
//! import "fx/data_hatch/hatchShared.wgsl"

@group(0) @binding(0) var<uniform> hatch: HatchParams;
@group(0) @binding(1) var cells_tex: texture_2d<f32>;
@group(0) @binding(2) var rows_tex: texture_2d<f32>;

@fragment
fn fs_hatch_glyphs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = vec2i(frag.xy);
  let c = textureLoad(cells_tex, cell, 0);
  if (c.a > 0.5) { return vec4f(0.0, 0.0, 0.0, 1.0); }
  let luma = c.g;
  if (luma < 0.12) { return vec4f(1.0, c.b, 0.0, 0.0); }
  if (luma >= 0.40 || (luma >= 0.18 && !hatchMono(hatch))) { return vec4f(0.0, c.b, 0.0, 0.0); }
  var k = 0u;
  for (var y = 0; y < cell.y; y = y + 1) { k = k + u32(textureLoad(rows_tex, vec2i(y, 0), 0).r); }
  for (var x = 0; x < cell.x; x = x + 1) { k = k + u32(textureLoad(cells_tex, vec2i(x, cell.y), 0).r); }
  let s = hatchLcgSeed(k + 1u);
  var code: u32;
  if (luma < 0.18) {
    code = 2u + hatchDrawThree(s);
  } else {
    code = select(6u, 5u, hatchDrawHalf(s));
  }
  return vec4f(f32(code), c.b, 0.0, 0.0);
}
