// Glitch grid over the document canvas at its own size: cells, the mask and
// the moves' features are read in canvas texels, so every raster scale reads
// the texels the 1x render reads.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/glitch_grid/glitchGridLook.wgsl"

// The last cell read by this fragment; the fine loop's sub-samples of one
// cell reuse its colour and mask vote.
var<private> lastCell = vec2f(0.0);
var<private> lastRead = false;
var<private> lastColour = vec4f(0.0);
var<private> lastAllowed = false;

fn canvasCell(col: f32, row: f32) {
  if (lastRead && all(lastCell == vec2f(col, row))) {
    return;
  }
  let cc = params.mask0.w;
  let sw = srcSize().x;
  let shiftC = rowShift(row, cc, 1.0);
  lastColour = cellColour(vec2f(col * cc, row * cc), cc);
  lastAllowed = maskAllows(vec2f(exact_fma(col, cc, shiftC + sw) % sw, row * cc) + cc / 2.0, 1.0);
  lastCell = vec2f(col, row);
  lastRead = true;
}

fn cellLook(f: vec2f) -> vec4f {
  let s = params.grid2.w;
  let p = shiftedPoint(f, s);
  let g = gridCell(p);
  canvasCell(g.col, g.row);
  return cellMark(p, s, g, lastColour, lastAllowed);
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
