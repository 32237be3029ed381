// Matrix rain, what the rain cell pass and the draw share: the block, the
// loop switch and the rain of one screen cell, which hangs on the cell and
// the block alone.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"

struct MatrixParams {
  resolution: vec2f,  // source size in pixels
  cell: vec2f,        // cell size, column spacing
  tone: vec4f,        // brightness, contrast, gamma, 0
  rain: vec4f,        // speed, trail, streams per column, tone gate
  look: vec4f,        // picture opacity, dust, direction, colour mode
  atlas: vec4f,       // columns, rows, glyph count, glyph scale
  hdr: vec4f,         // emissive gain, cell glow, halo radius, time
  flags: vec4f,       // moves need edges, pixel scale, 0, display profile
  rainClock: vec4f,   // fall time, loop length, churn tick, dust tick
  accent: vec4f,      // rain colour
  bg: vec4f,          // background colour and opacity
}

@group(0) @binding(0) var<uniform> mtx: MatrixParams;

// Switched to true by the loop program.
const MATRIX_LOOP_FLAG = false;

fn matrixCellSize() -> f32 {
  let ps = select(1.0, mtx.flags.y, mtx.flags.y > 0.0);
  return max(4.0 * ps, mtx.cell.x);
}

// The rain of screen cell `screenCell`: the brightest stream's level there
// (the dust's where no stream is), its glyph, and 1 at a stream's head.
fn matrixRainAt(screenCell: vec2f) -> vec4f {
  let res = max(mtx.resolution, vec2f(1.0));
  let cellSize = matrixCellSize();
  let loopLen = max(mtx.rainClock.y, 0.0001);
  let rainTime = mtx.rainClock.x;
  let speed = mtx.rain.x;
  let trail = max(4.0, mtx.rain.y);
  let density = clamp(round(mtx.rain.z), 1.0, 10.0);
  let staticDust = clamp(mtx.look.y, 0.0, 1.0);
  let verticalRows = ceil(res.y / cellSize);
  let horizontalRows = ceil(res.x / cellSize);
  var stream = screenCell.x;
  var row = screenCell.y;
  var rows = verticalRows;
  let direction = mtx.look.z;
  if (direction > 2.5) {
    stream = screenCell.y;
    row = screenCell.x;
    rows = horizontalRows;
  } else if (direction > 1.5) {
    stream = screenCell.y;
    row = horizontalRows - 1.0 - screenCell.x;
    rows = horizontalRows;
  } else if (direction > 0.5) {
    row = verticalRows - 1.0 - screenCell.y;
  }

  var best = 0.0;
  var bestSeed = 0.0;
  var isHead = false;
  let period = rows + trail * 1.2;
  for (var s = 0.0; s < density; s = s + 1.0) {
    let seed = matrixNoise(vec2f(stream, s * 17.0), 43.0);
    let stSpeed = speed * (0.5 + seed);
    let phase = (s / density) * period + seed * (period / density * 0.5);
    var fall = stSpeed;
    if (MATRIX_LOOP_FLAG) {
      var cycles = 0.0;
      if (stSpeed > 0.0) { cycles = max(1.0, round(loopLen * stSpeed * 22.0 / period)); }
      fall = cycles * period / (loopLen * 22.0);
    }
    let head = fract((rainTime * fall * 22.0 + phase) / period) * period - trail;
    if (head - trail < row && row <= head) {
      let t = pow(1.0 - (head - row) / trail, 1.4);
      if (t > best) {
        best = t;
        bestSeed = seed;
        isHead = head - row < 1.0;
      }
    }
  }

  let count = max(1.0, mtx.atlas.z);
  let glyph = u32(clamp(floor(matrixNoise(vec2f(stream, row), mtx.rainClock.z + bestSeed * 10.0) * count), 0.0,
                        count - 1.0));

  if (best <= 0.0 && matrixNoise(vec2f(stream, row), mtx.rainClock.w) < staticDust) { best = 0.08; }
  return vec4f(best, f32(glyph), select(0.0, 1.0, isHead), 0.0);
}
