// The voronoi lattice's cells: the parameter block, the pitch and the
// seeded corners of a cell, shared by the cells pass that works them out
// once a frame and the pass that fills the quadrilaterals.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"

struct VoronoiParams {
  fg: vec4f,            // ink, linear; a = 1
  bg: vec4f,            // paper, linear; a = paper opacity
  resolution: vec2f,    // output size
  pixelScale: f32,      // output pixels per canvas pixel
  cellSize: f32,        // lattice pitch, output pixels
  edgeWidth: f32,       // seam half-band, output pixels
  randomize: f32,       // jitter of the first corner, in cells
  drift: f32,           // swim amount
  driftPhase: f32,      // loop phase, 0 without swim
  driftSpeed: f32,      // swim tempo
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,       // 0 mono, 1 original, 2 multi
  seamStrength: f32,
  emissiveGain: f32,
  needsEdge: f32,
}

@group(0) @binding(0) var<uniform> params: VoronoiParams;

const VORONOI_TAU: f32 = 6.28318530718;

fn voronoiPitch() -> f32 {
  return max(12.0 * params.pixelScale, params.cellSize);
}

// The seeded draws of the cell at `origin`: seeds 1 to 8 (the corners) and,
// when the cells swim, 41 to 45 (the swim), in one loop whose bound comes
// from the uniforms so that the draw is compiled once. Each is anchored on
// the cell's canvas place (in 1/256 canvas pixels), so that it does not
// depend on the raster scale.
struct VoronoiCell {
  origin: vec2f,
  draws: array<f32, 13>,   // seeds 1..8, then 41..45
  swim: vec2f,
  k: array<vec2f, 4>,      // the corners
  reached: bool,
}

// Without a swim, and when `reach` asks for it, a cell whose first corner
// leaves it out of reach of p is given up after its first two draws
// (`reached` false).
// `index` is the lattice cell (origin / c, whole numbers) and `pitch` the
// lattice pitch in canvas pixels.
fn voronoiCell(index: vec2f, c: f32, pitch: f32, p: vec2f, reach: bool) -> VoronoiCell {
  var cell: VoronoiCell;
  let origin = index * c;
  cell.origin = origin;
  cell.reached = true;
  let anchor = round(index * pitch * 256.0) / 256.0;
  let xy = exact_fma(anchor.y, 78.233, exact_fma(anchor.x, 12.9898, 0.0));
  let still = params.drift <= 0.0;
  let count = select(select(13u, 8u, still), 0u, params.resolution.x < 0.0);
  for (var i = 0u; i < count; i = i + 1u) {
    let seed = select(f32(i) + 1.0, f32(i) + 33.0, i >= 8u);
    cell.draws[i] = fract(exact_fma(reproducibleSin(exact_fma(seed, 37.719, xy)), 43758.5453, 0.0));
    if (reach && still && i == 1u) {
      // The other corners lie within [origin, origin + 1.35 c].
      let k0 = origin + vec2f((cell.draws[0] - 0.5) * c * params.randomize, (cell.draws[1] - 0.5) * c * params.randomize);
      let lo = min(k0, origin) - 1.0;
      let hi = max(k0, origin + 1.35 * c) + 1.0;
      if (any(p < lo) || any(p > hi)) {
        cell.reached = false;
        break;
      }
    }
  }
  cell.swim = vec2f(0.0);
  if (params.drift > 0.0) {
    let n = cell.draws;
    let cycles = max(1.0, round((1.0 + floor(n[10] * 2.0)) * params.driftSpeed));
    let radius = 0.12 * c * params.drift;
    let rx = radius * (0.65 + 0.35 * n[11]);
    let ry = radius * (0.65 + 0.35 * n[12]);
    let direction = select(1.0, -1.0, n[9] < 0.5);
    let angle = n[8] * VORONOI_TAU + direction * VORONOI_TAU * cycles * params.driftPhase;
    cell.swim = vec2f(cos(angle) * rx, sin(angle) * ry);
  }
  let r = params.randomize;
  let n = cell.draws;
  let w = cell.swim;
  cell.k[0] = origin + vec2f((n[0] - 0.5) * c * r, (n[1] - 0.5) * c * r) + w;
  cell.k[1] = origin + vec2f(c + n[2] * c * 0.35, n[3] * c * 0.35) + w;
  cell.k[2] = origin + vec2f(c + n[4] * c * 0.35, c + n[5] * c * 0.35) + w;
  cell.k[3] = origin + vec2f(n[6] * c * 0.35, c + n[7] * c * 0.35) + w;
  return cell;
}

// The cells pass keeps every cell the frame's pixels can reach: a head of
// (columns, rows, first column, first row) in lattice cells, then one
// record a cell, row by row.
struct VoronoiCellRecord {
  k01: vec4f,    // corners 0 and 1
  k23: vec4f,    // corners 2 and 3
  draws: vec4f,  // seeds 1 and 2, the swim
}

struct VoronoiCellTable {
  head: vec4i,
  cells: array<VoronoiCellRecord>,
}
