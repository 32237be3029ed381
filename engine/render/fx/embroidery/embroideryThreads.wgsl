// Embroidery loose-thread masks: per cell, bit b set when cell
// (c - radius + b, r) may hang a loose thread (the gate with a margin, a
// superset of the fabric's exact gate); after the cols x rows mask words,
// the cell's own seven thread hashes, which the fabric reads instead of
// hashing again (when the buffer holds them); and, when its table holds
// them, the cell's loose thread worked out whole. Writes the storage buffers
// only.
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
@group(0) @binding(4) var<storage, read_write> curls: array<u32>;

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
  let hashed = arrayLength(&masks) >= n * 8u;
  let curled = arrayLength(&curls) >= n * CURL_WORDS;
  if (!hashed && !curled) {
    return vec4f(0.0);
  }
  let own = threadHashes(cell, 7u, grid.zero);
  if (hashed) {
    for (var k = 0u; k < 7u; k = k + 1u) {
      masks[n + i * 7u + k] = bitcast<u32>(own[k]);
    }
  }
  if (curled) {
    var rec = array<f32, 14>(-1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    if (threadGateOf(cell_tex, cell, cols, rows, params.threads.x, 0.0, own)) {
      let centre = (vec2f(cell) + 0.5) * params.grid.z;
      let curl = threadCurl(params, cell, own, grid.zero);
      let lo = min(min(centre, curl.p1), min(curl.p2, curl.p3));
      let hi = max(max(centre, curl.p1), max(curl.p2, curl.p3));
      let hc = threadHoopCentre(params, cell, own);
      rec = array<f32, 14>(round(chartCell(cell_tex, cell).r), select(0.0, 1.0, own[4] > 0.6), lo.x, lo.y, hi.x, hi.y,
                           curl.p1.x, curl.p1.y, curl.p2.x, curl.p2.y, curl.p3.x, curl.p3.y, hc.x, hc.y);
    }
    for (var k = 0u; k < CURL_WORDS; k = k + 1u) {
      curls[i * CURL_WORDS + k] = bitcast<u32>(rec[k]);
    }
  }
  return vec4f(0.0);
}
