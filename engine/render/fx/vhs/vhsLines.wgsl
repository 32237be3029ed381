// VHS lines table (read by the prep, tap, signal and display passes; the
// layout is in vhsShared): a target as wide as the larger side or the line
// count. Row 0: each column's lab uv x and the tube black's tape grade;
// row 1: each output row's place (fragment x standing for the row's
// centre), prep row, whether its player display read can meet ink and the
// frame's flicker gain; row 2: each prep row's values
// (fragment x standing for the row), with 1 where its tape display read
// touches a HUD row with ink (the two rows the bilinear read takes, one
// spare either side), else 0; then the chroma band noise rows.

//! import "fx/vhs/vhsShared.wgsl"
//! import "fx/vhs/vhsLine.wgsl"
//! import "fx/vhs/vhsGrade.wgsl"

@group(0) @binding(0) var<uniform> params: VhsParams;
// First and last HUD texel rows holding ink of those the tape's read
// reaches, 0 to the HUD height / 2 (first above last: none), HUD height,
// output width.
@group(0) @binding(1) var<uniform> ink: vec4f;
// The same of the HUD's top half, then of its bottom half.
@group(0) @binding(2) var<uniform> ink_halves: vec4f;

// vhsPlayerRowInk of the output row with lab uv y `labY`, the last output
// column's lab uv x found as row 0's is.
fn playerRowInk(labY: f32) -> f32 {
  return vhsPlayerRowInk(labY, vhsDivide(ink.w - 0.5, params.resolution.x), params.curve, ink.z, ink_halves);
}

// How many of the tape's lines are even: the odd lines' rows start there.
fn evenLineRows() -> f32 {
  return floor((params.lines + 1.0) * 0.5);
}

// A picture taller than the tape's lines, playing: the prep row of played
// line `played`, the even lines' rows first, then the odd lines'. Rows are
// read only through the table, so their order changes no value; kept apart,
// the prep's odd-line weave read is skipped by whole blocks of even lines.
fn prepRowOfLine(played: f32) -> f32 {
  let h = floor(played * 0.5);
  return select(h, evenLineRows() + h, played - 2.0 * h > 0.5);
}

// The played line of prep row `row`, prepRowOfLine's inverse.
fn lineOfPrepRow(row: f32) -> f32 {
  let half = evenLineRows();
  return select(2.0 * row, 2.0 * (row - half) + 1.0, row >= half);
}

@fragment
fn fs_lines(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  // The column's lab uv x, worked out at one call site for row 0 and the
  // band rows.
  if (frag.y < 1.0 || frag.y >= f32(VHS_BAND_FIRST)) {
    let uvX = vhsDivide(frag.x, params.resolution.x);
    if (frag.y < 1.0) { return vec4f(uvX, vhsTapeGrade(vec3f(0.0))); }
    let frameI = vhsFrameIndex(params.frameIndex);
    let x = uvX * 0.7;
    let iy = vhsBandBase(frameI) + i32(frag.y) - VHS_BAND_FIRST;
    return vec4f(vnoiseTopNear(x, iy, 7u, frameI), vnoiseTopNear(x + 41.0, iy + 13, 8u, frameI), f32(iy & 0xffff),
                 f32(iy >> 16));
  }
  // A picture taller than the tape's lines has a prep row per played line,
  // else one per output row (the prep and tap targets' height in vhs.cpp
  // is the same rule).
  let perLine = params.resolution.y > params.lines;
  // Paused, only the even lines play: prep row n holds line 2n
  // (prep_rows_read in vhs.cpp draws just those rows).
  let perField = perLine && params.pause > 0.5;
  if (frag.y < 2.0) {
    let place = prepLinePlace(frag.x);
    return vec4f(place.x, select(floor(frag.x), select(prepRowOfLine(place.y), place.y * 0.5, perField), perLine),
                 playerRowInk(1.0 - place.x), vhsFlicker());
  }
  if (frag.x >= min(params.resolution.y, params.lines)) { return vec4f(0.0); }
  var played = select(lineOfPrepRow(floor(frag.x)), floor(frag.x) * 2.0, perField);
  if (!perLine) { played = prepLinePlace(frag.x).y; }
  let line = prepLine(played);
  return vec4f(line, vhsTapeRowInk(line.y, ink));
}
