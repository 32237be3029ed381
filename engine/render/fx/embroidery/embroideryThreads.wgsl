// Embroidery loose-thread masks: per cell, bit b set when cell
// (c - radius + b, r) may hang a loose thread (the gate with a margin, a
// superset of the fabric's exact gate); after the cols x rows mask words,
// the cell's own seven thread hashes, which the fabric reads instead of
// hashing again (when the buffer holds them); and, when its table holds
// them, the cell's loose thread worked out whole. Writes the storage buffers
// only.
//! import "fx/embroidery/embroideryShared.wgsl"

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
  // One step past the window gates the cell itself exactly, with all seven
  // hashes, for the tables.
  var bits = 0u;
  var own = array<f32, 7>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var threaded = false;
  for (var b = 0; b <= 2 * radius + 1; b = b + 1) {
    let last = b > 2 * radius;
    let c = select(vec2i(cell.x - radius + b, cell.y), cell, last);
    let h = threadHashes(c, select(2u, 7u, last), grid.zero);
    let gate = threadGateOf(cell_tex, c, cols, rows, params.threads.x, select(0.01, 0.0, last), h);
    if (last) {
      own = h;
      threaded = gate;
    } else if (gate) {
      bits = bits | (1u << u32(b));
    }
  }
  let i = u32(cell.y) * grid.cols + u32(cell.x);
  masks[i] = bits;
  // A chart too large for a table leaves the fabric to work it out.
  let n = grid.cols * grid.rows;
  if (arrayLength(&masks) >= n * 8u) {
    for (var k = 0u; k < 7u; k = k + 1u) {
      masks[n + i * 7u + k] = bitcast<u32>(own[k]);
    }
  }
  if (arrayLength(&curls) >= n * CURL_WORDS) {
    var t = ThreadShape(-1.0, 0.0, vec2f(0.0), vec2f(0.0), vec2f(0.0), vec2f(0.0), vec2f(0.0), vec2f(0.0));
    if (threaded) {
      t = threadShape(params, cell, own, round(chartCell(cell_tex, cell).r), grid.zero);
    }
    let words = array<f32, 14>(t.yarn, t.hoop, t.lo.x, t.lo.y, t.hi.x, t.hi.y, t.p1.x, t.p1.y, t.p2.x, t.p2.y,
                               t.p3.x, t.p3.y, t.hc.x, t.hc.y);
    for (var k = 0u; k < CURL_WORDS; k = k + 1u) {
      curls[i * CURL_WORDS + k] = bitcast<u32>(words[k]);
    }
  }
  return vec4f(0.0);
}
