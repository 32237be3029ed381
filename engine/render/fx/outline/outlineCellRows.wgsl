// Outline cells, split: each cell's strided rows cut into `slices` bands,
// one texel per band (row cy x slices + band), unfinished sums in two
// targets: (colour sum, alpha sum) and (hits, samples, 0, 0).
//! import "fx/outline/outlineAnalysis.wgsl"
//! import "fx/outline/outlineCellParams.wgsl"

@group(0) @binding(0) var<uniform> cells: CellParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var bg_tex: texture_storage_2d<rgba16float, read>;

struct OlBand {
  @location(0) colour: vec4f,
  @location(1) counts: vec4f,
}

@fragment
fn fs_rows(@builtin(position) frag: vec4f) -> OlBand {
  let w = olSplitWalk(cells);
  let slices = max(1, i32(cells.slices));
  let c = olCellOf(w, i32(frag.x));
  let y = i32(frag.y);
  let cy = clamp(y / slices, 0, max(1, i32(w.grid.y)) - 1);
  let slice = y - cy * slices;
  let r = olCellRect(w, c.x, cy);
  let walked = olStrided(r.w - r.y, max(1, i32(w.stride)));
  let probe = textureLoad(bg_tex, vec2i(0)).rgb;
  let s = olWalkCell(w, src, probe, c.x, cy, c.y > 0, slice * walked / slices, (slice + 1) * walked / slices, false);
  return OlBand(vec4f(s.rgb, s.alpha), vec4f(f32(s.hits), f32(s.count), 0.0, 0.0));
}
