// What the classic dithered text program and its cells pass share: the
// block, the source, the cell size and a cell's average colour, and the
// table of those averages, one vec4f per cell row by row over "restGrid"
// (first column, first row, columns, rows).
//! import "fx/dithertext/dithertextCells.wgsl"

struct DitherTextParams {
  resolution: vec2f,  // output size
  grid: vec2f,        // columns, rows
  pixelScale: f32,
  cell: vec2f,        // cell size, spacing (output pixels)
  tone: vec4f,        // brightness, contrast %, gamma, text threshold
  style: vec4f,       // mode, dither style, invert, dither pixel size
  atlas: vec4f,       // columns, rows, phrase length, glyph count
  hdr: vec4f,         // emissive gain, cell glow, halo radius, loop phase
  anim: vec4f,        // animate, speed, amount, colour mode
  ink: vec4f,         // transparent, palette on, palette march, moves need edges
  fg: vec4f,
  bg: vec4f,
  ticks: vec4f,       // swap ticks, blink ticks, loop length, span
  profile: vec4f,     // display profile
}

@group(0) @binding(0) var<uniform> dither: DitherTextParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;

// Switched on for the canvas program.
const DITHERTEXT_CANVAS: bool = false;

fn dtDisplay() -> bool {
  return dither.profile.x > 0.5;
}

fn dtRes() -> vec2f {
  return max(dither.resolution, vec2f(1.0));
}

// How far on from a raster position the source is read: to the centre of
// its pixel.
fn dtShift() -> f32 {
  if (DITHERTEXT_CANVAS) {
    return dither.pixelScale * 0.5;
  }
  return 0.5;
}

// The source at a raster position.
fn dtSource(q: vec2f) -> vec4f {
  return ditherTextSource(src_tex, q, dtShift(), dtRes());
}

@group(0) @binding(7) var<uniform> restGrid: vec4f;

// The side of a cell in output pixels.
fn dtCellSize() -> f32 {
  return max(4.0 * dither.pixelScale, dither.cell.x);
}

// Colour and alpha of a cell: five reads weighted by alpha.
fn dtCellAverage(origin: vec2f, size: f32) -> vec4f {
  return ditherTextAverage(src_tex, origin, vec2f(size), dtShift(), dtRes(), dtDisplay());
}
