// Pattern at rest, raster program, pixel pass: every sample finds its own
// lattice cell in the table of the cells pass and draws that cell's tile over
// the paper; the same pixels as patternScale1.wgsl, which shades each cell in
// place.
//! import "shared/wgsl/subSamples.wgsl"
//! import "fx/pattern/patternFrame.wgsl"
//! import "fx/pattern/patternShade.wgsl"
//! import "fx/pattern/patternSource.wgsl"
//! import "fx/pattern/patternRestCell.wgsl"

override PATTERN_CANVAS: bool = false;

@group(0) @binding(5) var<storage, read> restCells: array<PatternRestCell>;

fn patternRestAt(p: vec2f) -> vec4f {
  let at = patternHome(p, params.offset) - restGrid.xy;
  let matte = patternMatte(p);
  // The table holds every cell a point of the frame falls in.
  if (any(at < vec2f(0.0)) || any(at >= restGrid.zw)) { return vec4f(params.bg.rgb, params.bg.a * matte); }
  return patternMark(p, matte, patternRestShade(restCells[u32(at.y) * u32(restGrid.z) + u32(at.x)]));
}

@fragment
fn fs_pattern_rest(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let n = patternSamples();
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    sum = sum + patternRestAt(frag.xy + subSampleOffset(i, n));
  }
  return sum / f32(n * n);
}
