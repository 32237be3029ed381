// Pixel dither: the parameter block of the prepare and ink programs, and the
// record of one block that the ink is drawn from (64 bytes).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct PixelDitherParams {
  fg: vec4f,           // ink, linear; a = 1
  bg: vec4f,           // plate, linear; a = plate opacity
  resolution: vec2f,   // output width, height
  counts: vec2f,       // columns, rows
  thresholds: vec4f,   // core, mid, light, micro
  look: vec4f,         // block edge (output pixels), colour from the picture, invert, edge glow
  hdr: vec4f,          // emissive gain, moves need edges, glyph sample scale, pixel scale
  atlas: vec4f,        // atlas columns, rows, glyphs, time in seconds
  boil: vec4f,         // boil amount, boil ticks, blink ticks, loop progress
}

struct PixelCell {
  geometry: vec4f,  // origin x, y after displacement (output pixels), width, height
  color: vec4f,     // ink rgb, alpha scale
  style: vec4f,     // zone luminance, edge boost, field shrink, drawn (1)
  clip: vec4f,      // min x, min y, max x, max y the block may paint
}

// Columns of the block grid (a whole count), at least 1: cell (x, y) is
// record y * columns + x.
fn pdColumns(params: PixelDitherParams) -> u32 {
  return max(wholeToU32(params.counts.x), 1u);
}

// The clip of the block of cell `cell` that may reach `limit` cells away,
// blocks of edge B.
fn pdCellClip(cell: vec2f, limit: vec2f, B: f32) -> vec4f {
  return vec4f((cell - limit) * B, (cell + limit + 1.0) * B);
}

// The place and size of the block of cell `cell` before it moves: its origin
// cell * B rounded once, its size clipped to the frame.
fn pdHomeGeometry(params: PixelDitherParams, cell: vec2f) -> vec4f {
  let B = params.look.x;
  return pdHomeAt(params, vec2f(exact_fma_moderate(cell.x, B, 0.0), exact_fma_moderate(cell.y, B, 0.0)));
}

// The home geometry of the block whose origin, cell * B rounded once, is
// `origin`.
fn pdHomeAt(params: PixelDitherParams, origin: vec2f) -> vec4f {
  return vec4f(origin, min(vec2f(params.look.x), params.resolution - origin));
}
