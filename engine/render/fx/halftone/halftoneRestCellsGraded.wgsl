// Halftone at rest, first pass, for a step whose look grades its input: the
// records of halftoneRestCells.wgsl, read from the ungraded input with every
// colour a dot reads graded on the way from the look's tables
// (lookGradeRead.wgsl), so that only those texels are graded.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneRestTable.wgsl"
//! import "fx/halftone/halftoneSource.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "graph/look/lookGradeRead.wgsl"

@group(0) @binding(14) var lookTable: texture_2d<f32>;

// Built only graded (look::graded_text).
fn gradedAt(x: vec2f) -> vec4f {
  return look_graded_read(sourceAtPixel(x), lookTable);
}

// htReads through the grade, every texel through one call site: the sample,
// then the four tones one cell away, then the four taps of the moves' edge.
fn gradedReads(a: vec2f) -> HtReads {
  let places = htReadPlaces(a);
  var texels: array<vec4f, 9>;
  var wanted = 1u;
  for (var i = 0u; i < opaque_count(9u); i++) {
    if (i >= wanted) { break; }
    texels[i] = gradedAt(places[i]);
    if (i == 0u && htCovered(texels[0])) {
      wanted = select(select(1u, 5u, htWantsEdge()), 9u, params.needsEdge > 0.5);
    }
  }
  var reads = HtReads(texels[0], vec4f(0.0), 0.0);
  if (wanted >= 5u) { reads.tones = htTonesOf(texels[1], texels[2], texels[3], texels[4]); }
  if (wanted == 9u) { reads.movesEdge = htMovesEdgeOf(texels[5], texels[6], texels[7], texels[8]); }
  return reads;
}

// Drawn over a target of at least columns x (rows + 1) texels, one per cell
// and the frame's record in the first texel of the row after them.
@fragment
fn fs_rest_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (!htRestCellTexel(at)) { return vec4f(0.0); }
  let cell = vec2f(at) + restGrid.xy;
  let a = htCellPlaces(cell)[1];
  var mark = HtDot(false, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 0.0);
  if (htInFrame(a)) { mark = candidateDotRead(cell, htLimits(), gradedReads(a)); }
  htRestCellStore(at, mark);
  return vec4f(0.0);
}
