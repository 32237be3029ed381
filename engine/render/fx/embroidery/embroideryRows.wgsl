// Embroidery thread rows: per cell, the mask words of its window's rows
// packed two to a word, so that the fabric loads 7 words instead of 13.
// Writes the storage buffer only, and only when it holds every cell's.
//! import "fx/embroidery/embroideryShared.wgsl"

@group(0) @binding(0) var<uniform> grid: ThreadGrid;
@group(0) @binding(1) var<storage, read> masks: array<u32>;
@group(0) @binding(2) var<storage, read_write> threadRows: array<u32>;

@fragment
fn fs_rows(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  if (arrayLength(&threadRows) < grid.cols * grid.rows * ROW_WORDS) {
    return vec4f(0.0);
  }
  let cell = vec2i(floor(fragPos.xy));
  let radius = i32(grid.radius);
  var words = array<u32, ROW_WORDS>(0u, 0u, 0u, 0u, 0u, 0u, 0u);
  for (var k = 0; k <= min(2 * radius, 2 * i32(ROW_WORDS) - 1); k = k + 1) {
    let r = cell.y - radius + k;
    if (r < 0 || r >= i32(grid.rows)) { continue; }
    let m = masks[u32(r) * grid.cols + u32(cell.x)];
    words[k / 2] = words[k / 2] | (m << (u32(k % 2) * 16u));
  }
  let at = (u32(cell.y) * grid.cols + u32(cell.x)) * ROW_WORDS;
  for (var w = 0u; w < ROW_WORDS; w = w + 1u) {
    threadRows[at + w] = words[w];
  }
  return vec4f(0.0);
}
