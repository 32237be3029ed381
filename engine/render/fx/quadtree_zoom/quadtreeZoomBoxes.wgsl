// Quadtree zoom, first pass: the detail of every box of the levels the table
// holds, worked out once a frame instead of once for every pixel inside it.
// Drawn over a target of at least records-a-row x table-rows texels; a box
// at or below the minimum size is never read and is left unwritten.
//! import "fx/quadtree_zoom/quadtreeZoomTree.wgsl"

@group(0) @binding(5) var<storage, read_write> boxTable: array<f32>;

@fragment
fn fs_quadtreeZoom_boxes(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  let columns = u32(treeTable.x);
  let rows = u32(treeTable.y);
  if (at.x >= u32(treeTable.w)) { return vec4f(0.0); }
  var level = 0u;
  var first = 0u;
  loop {
    if (f32(level) >= treeTable.z) { return vec4f(0.0); }
    if (at.y < first + (rows << level)) { break; }
    first = first + (rows << level);
    level = level + 1u;
  }
  let box = vec2u(at.x, at.y - first);
  if (box.x >= (columns << level)) { return vec4f(0.0); }

  // The box's corner and size, halved and moved into each quarter from the
  // coarse box down, in the pixel pass's steps.
  let limits = boxLimits();
  var size = coarseBox(limits.x);
  var minP = vec2f(box >> vec2u(level)) * size;
  for (var s = 1u; s <= level; s = s + 1u) {
    size = size * 0.5;
    let far = ((box >> vec2u(level - s)) & vec2u(1u)) == vec2u(1u);
    minP = minP + select(vec2f(0.0), size, far);
  }
  if (size.x <= limits.y || size.y <= limits.y) { return vec4f(0.0); }
  boxTable[at.y * u32(treeTable.w) + at.x] = blockDetail(minP, size);
  return vec4f(0.0);
}
