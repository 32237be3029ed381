// Retro matrix runs: every highlight cell finds the run of highlight cells
// it belongs to along its row; neighbours merge with a per-seam chance.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/retro_matrix/retroShared.wgsl"

@group(0) @binding(1) var cells_tex: texture_2d<f32>;

fn retroHighlight(i: f32, y: f32, counts: vec2f) -> bool {
  if (i < 0.0 || i >= counts.x) { return false; }
  return textureLoad(cells_tex, vec2i(i32(i), i32(y)), 0).x > 3.5;
}

fn retroMerges(i: f32, y: f32, counts: vec2f) -> bool {
  return retroHighlight(i, y, counts) && retroHighlight(i + 1.0, y, counts) &&
    retroHashA(i, y, 211.0) < clamp(rp.marks.z, 0.0, 1.0);
}

@fragment
fn fs_runs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let x = floor(frag.x);
  let y = floor(frag.y);
  let counts = retroCounts();
  if (!retroHighlight(x, y, counts)) { return vec4f(x, x, 0.0, 0.0); }
  let steps = u32(32.0 * retroTwo());
  var start = x;
  for (var i = 0u; i < steps; i = i + 1u) {
    if (!(start > 0.0 && retroMerges(start - 1.0, y, counts))) { break; }
    start = start - 1.0;
  }
  var end = x;
  for (var i = 0u; i < steps; i = i + 1u) {
    if (!retroMerges(end, y, counts)) { break; }
    end = end + 1.0;
  }
  return vec4f(start, end, 0.0, 0.0);
}
