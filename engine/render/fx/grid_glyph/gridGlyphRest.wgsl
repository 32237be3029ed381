// Grid glyph at rest, scale 1, pixel pass: every sample finds its cell in the
// table of the cells pass and draws that cell's mark over the plate; the same
// pixels as gridGlyphScale1.wgsl, which works each cell out in place.
//! import "shared/wgsl/subSamples.wgsl"
//! import "fx/grid_glyph/gridGlyphLook.wgsl"
//! import "fx/grid_glyph/gridGlyphCell.wgsl"

override GG_CANVAS: bool = false;

@group(0) @binding(4) var<storage, read> ggCells: array<GgTableCell>;

fn ggRestSample(p: vec2f) -> vec4f {
  let base = ggBase(gg, src_tex, p, false);
  let m = floor(ggDiv2(p, vec2f(gg.glyph0.x)));
  // The table holds every cell a point of the frame falls in.
  if (any(m < vec2f(0.0)) || any(m >= ggTable.xy)) { return base; }
  return ggMark(gg, ggTableCell(ggCells[u32(m.y) * u32(ggTable.x) + u32(m.x)]), p, base);
}

@fragment
fn fs_gridglyph_rest(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = ggSamples(gg);
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + ggRestSample(frag.xy + subSampleOffset(i, n));
  }
  return sum / f32(n * n);
}
