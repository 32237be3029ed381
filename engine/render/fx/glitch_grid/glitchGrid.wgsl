// Glitch grid over a source of the output's own size: cells are read in
// raster pixels.
//! import "fx/glitch_grid/glitchGridLook.wgsl"

fn cellLook(f: vec2f) -> vec4f {
  let c = params.grid0.x;
  let p = shiftedPoint(f, 1.0);
  let g = gridCell(p);
  let cell = cellColour(vec2f(g.col * c, g.row * c), c);
  return cellMark(p, 1.0, g, cell, maskAllows(g.origin + c / 2.0, 1.0));
}

@fragment
fn fs_glitchgrid(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return cellLook(frag.xy);
}

@fragment
fn fs_glitchgrid_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var sum = vec4f(0.0);
  for (var k = 0u; k < fineCount(); k = k + 1u) {
    sum = fineAdd(sum, cellLook(fineAt(frag.xy, k)));
  }
  return fineMean(sum);
}
