// Halftone at rest, pixel pass: every output pixel searches the lattice cells
// around it for the dot that covers it, and sums the soft halos of the dots it
// passes, reading each cell's dot from the table of the first pass. The same
// search as halftone.wgsl, which works each dot out in place.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"
//! import "fx/halftone/halftoneSource.wgsl"
//! import "fx/halftone/halftoneRestCell.wgsl"

@group(0) @binding(4) var<storage, read> restCells: array<HtRestCell>;
@group(0) @binding(5) var<uniform> restGrid: vec4f;  // first column, first row, columns, rows

// Below a pixel scale of 1 the program averages n x n sub-samples per pixel.
const HALFTONE_FOOTPRINT: bool = true;

// A cell outside the table prints nothing.
fn tableDot(cell: vec2f) -> HtDot {
  let at = cell - restGrid.xy;
  if (any(at < vec2f(0.0)) || any(at >= restGrid.zw)) { return HtDot(false, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 0.0); }
  let c = restCells[u32(at.y) * u32(restGrid.z) + u32(at.x)];
  return HtDot(c.live > 0.5, c.geometry.xy, c.geometry.z, c.geometry.w, c.color.rgb, c.color.a);
}

fn previewMarkAt(x: vec2f) -> vec4f {
  let sigma = params.gain.w;
  let s = params.spacing;
  let p = snapFullScale(x, sigma);
  let u = htUnrotate(p);
  let o = htLatticeOrigin();
  let k = round((u - o) / s);
  let limit = htLimits();
  let h = htHaloSpread();
  var bestAlpha = 0.0;
  var bestInk = params.bg.rgb;
  var halo = vec3f(0.0);
  let ly = i32(limit.y);
  let lx = i32(limit.x);
  for (var j = -ly; j <= ly; j = j + 1) {
    for (var i = -lx; i <= lx; i = i + 1) {
      let mark = tableDot(k + vec2f(f32(i), f32(j)));
      if (!mark.live) { continue; }
      let d = distance(u, mark.centre);
      if (d > mark.reach) { continue; }
      let alpha = dotAlpha(mark, d);
      if (alpha > bestAlpha) {
        bestAlpha = alpha;
        bestInk = mark.ink;
      }
      if (h > 0.0) {
        halo = halo + mark.ink * params.inkGlow * exp(-max(d - mark.radius, 0.0) / max(h, 0.001)) * (1.0 - alpha);
      }
    }
  }
  let paper = params.bg.a * clamp(sourceCoverage(p), 0.0, 1.0);
  return vec4f(mix(params.bg.rgb, bestInk, bestAlpha) + halo, paper * (1.0 - bestAlpha) + bestAlpha);
}

@fragment
fn fs_halftone(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let sigma = params.gain.w;
  var n = 1;
  if (HALFTONE_FOOTPRINT && sigma < 1.0) { n = i32(min(4.0, ceil(1.0 / sigma))); }
  var sum = vec4f(0.0);
  for (var i = 0; i < n * n; i = i + 1) {
    let o = vec2f((f32(i % n) + 0.5) / f32(n) - 0.5, (f32(i / n) + 0.5) / f32(n) - 0.5);
    sum = sum + previewMarkAt(frag.xy + o);
  }
  return sum / f32(n * n);
}
