// Halftone at rest: every output pixel searches the lattice cells around it
// for the dot that covers it, and sums the soft halos of the dots it passes,
// working each cell's dot out in place.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneSearch.wgsl"
//! import "shared/wgsl/subSamples.wgsl"

fn previewMarkAt(x: vec2f) -> vec4f {
  var search = htSearchAt(x);
  let span = htSearchReach(search);
  for (var j = -span.y; j <= span.y; j = j + 1) {
    for (var i = -span.x; i <= span.x; i = i + 1) {
      htSearchAdd(&search, candidateDot(search.k + vec2f(f32(i), f32(j)), search.limit));
    }
  }
  return htSearchMark(search);
}

@fragment
fn fs_halftone(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = htFootprint();
  var sum = vec4f(0.0);
  for (var i = 0; i < n * n; i = i + 1) {
    sum = sum + previewMarkAt(frag.xy + subSampleOffset(u32(i), u32(n)));
  }
  return sum / f32(n * n);
}
