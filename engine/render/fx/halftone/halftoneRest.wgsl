// Halftone at rest, pixel pass: every output pixel searches the lattice cells
// around it for the dot that covers it, and sums the soft halos of the dots it
// passes, reading each cell's dot and the frame's record from the table of
// the first pass. The same search as halftone.wgsl, which works each dot and
// the frame's values out in place.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneSearch.wgsl"
//! import "shared/wgsl/subSamples.wgsl"
//! import "fx/halftone/halftoneRestCell.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(4) var<storage, read> restCells: array<HtRestCell>;

// htSearchAdd of a cell's dot from the table, each part of its record read
// only when the search gets that far. A cell outside the table prints
// nothing. The cell and the grid's corner are whole, so a cell inside is a
// whole place in the table (a NaN reads record 0, as u32() gives). A live
// record's reach is the frame's `reach`, so it is not read again.
fn htSearchAddTable(search: ptr<function, HtSearch>, cell: vec2f, reach: f32) {
  let at = cell - restGrid.xy;
  if (any(at < vec2f(0.0)) || any(at >= restGrid.zw)) { return; }
  let r = htRestRecord(wholeToU32x2(at));
  if (!(restCells[r].live > 0.5)) { return; }
  let centre = restCells[r].geometry.xy;
  let d = distance((*search).u, centre);
  if (d > reach) { return; }
  // dotAlpha reads only the dot's radius and alpha.
  let radius = restCells[r].geometry.z;
  let alpha = dotAlpha(HtDot(true, centre, radius, reach, vec3f(0.0), restCells[r].color.a), d);
  if (htSearchTakesInk(*search, alpha)) { htSearchTake(search, alpha, d, radius, restCells[r].color.rgb); }
}

// Where every dot sits on its lattice point, a cell whose point lies beyond
// the reach (the same for every dot) cannot touch x: it is passed over
// without reading its record. The margin covers any rounding between this
// distance and the search's own: the reach and the distances round by a few
// parts in 2^24 of their size, which the relative 0.001 and the 0.001 cover;
// the lattice point o + cell * spacing, worked out again in the cells pass,
// may differ there by units in the last place of its terms, under
// 2^-22 (|u| + |o|) an axis for a cell within reach of u, which
// 1e-6 (|u.x| + |u.y| + |o.x| + |o.y|) covers.
fn previewMarkAt(x: vec2f, frame: HtRestCell) -> vec4f {
  var search = htSearchFrom(x, frame.geometry.xy, frame.geometry.zw);
  let span = htSearchReach(search);
  let onLattice = htCentresOnLattice();
  let o = htLatticeOrigin();
  let reach = frame.color.x;
  let far = reach * 1.001 + 0.001 + 1e-6 * (abs(search.u.x) + abs(search.u.y) + abs(o.x) + abs(o.y));
  for (var j = -span.y; j <= span.y; j = j + 1) {
    // A row whose points all lie farther than the reach on y alone is passed
    // over whole; the margin holds for that distance as for the full one.
    let row = search.k.y + f32(j);
    if (onLattice && abs(search.u.y - (o.y + row * params.spacing)) > far) { continue; }
    for (var i = -span.x; i <= span.x; i = i + 1) {
      let cell = search.k + vec2f(f32(i), f32(j));
      if (onLattice && distance(search.u, o + cell * params.spacing) > far) { continue; }
      htSearchAddTable(&search, cell, reach);
    }
  }
  return htSearchMark(search);
}

@fragment
fn fs_halftone(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = htFootprint();
  let frame = restCells[htRestRecord(vec2u(0u, wholeToU32(restGrid.w)))];
  var sum = vec4f(0.0);
  for (var i = 0; i < n * n; i = i + 1) {
    sum = sum + previewMarkAt(frag.xy + subSampleOffset(u32(i), u32(n)), frame);
  }
  return sum / f32(n * n);
}
