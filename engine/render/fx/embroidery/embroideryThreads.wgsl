// Embroidery loose-thread masks: per cell, bit b set when cell
// (c - radius + b, r) may hang a loose thread (the gate with a margin, a
// superset of the fabric's exact gate); after the cols x rows mask words,
// the cell's own seven thread hashes, which the fabric reads instead of
// hashing again (when the buffer holds them). Writes the storage buffer only.
//! import "fx/embroidery/embroideryShared.wgsl"

struct ThreadGrid {
  cols: u32,
  rows: u32,
  zero: u32,
  radius: u32,
}

@group(0) @binding(0) var<uniform> params: EmbroideryParams;
@group(0) @binding(1) var<uniform> grid: ThreadGrid;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(3) var<storage, read_write> masks: array<u32>;

@fragment
fn fs_threads(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2i(floor(fragPos.xy));
  let cols = i32(grid.cols);
  let rows = i32(grid.rows);
  let radius = i32(grid.radius);
  var bits = 0u;
  for (var b = 0; b <= 2 * radius; b = b + 1) {
    let c = vec2i(cell.x - radius + b, cell.y);
    let h = threadHashes(c, 2u, grid.zero);
    if (threadGateOf(cell_tex, c, cols, rows, params.threads.x, 0.01, h)) {
      bits = bits | (1u << u32(b));
    }
  }
  let i = u32(cell.y) * grid.cols + u32(cell.x);
  masks[i] = bits;
  // A chart too large for the table leaves the fabric to hash.
  let n = grid.cols * grid.rows;
  if (arrayLength(&masks) >= n * 8u) {
    let own = threadHashes(cell, 7u, grid.zero);
    for (var k = 0u; k < 7u; k = k + 1u) {
      masks[n + i * 7u + k] = bitcast<u32>(own[k]);
    }
  }
  return vec4f(0.0);
}
