// HUD tracker nodes: one fragment per node slot places node i on a ray from
// the subject's centroid to its box's edge, or inside the box, and takes
// its colour. The colour target is never read.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/hud_tracker/hudShared.wgsl"

@group(0) @binding(0) var<uniform> params: HudParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> stats: HudStats;
@group(0) @binding(3) var<storage, read_write> nodes: array<vec4f, 120>;

fn hudJitter(p: vec2f, i: f32, j: f32, u: f32) -> vec2f {
  if (j <= 0.0) { return p; }
  let t = params.mode.z;
  let s = params.mode.w;
  return p + vec2f(hudSeeded(i, t, 11.0 + s) - 0.5, hudSeeded(i, t, 53.0 + s) - 0.5) * (j * 4.0 * u);
}

@fragment
fn fs_nodes(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = u32(floor(frag.x));
  let count = clamp(round(params.size.w), 2.0, 60.0);
  if (f32(i) >= count || stats.count == 0u) { return vec4f(0.0); }
  let u = params.size.z;
  let j = params.motion.y;
  let minP = vec2f(f32(stats.minX), f32(stats.minY));
  let maxP = vec2f(f32(stats.maxX), f32(stats.maxY));
  let n = f32(stats.count);
  let centroid = vec2f(hudDivide(f32(stats.sumX) * (4.0 * u), n), hudDivide(f32(stats.sumY) * (4.0 * u), n));
  let k = max(2.0, round(count * 0.7));
  let fi = f32(i);
  var p: vec2f;
  if (fi < k) {
    let angle = exact_fma(hudSeeded(fi, 11.0, 7.0), 0.3, hudDivide(fi, k) * HUD_TAU);
    let dir = vec2f(reproducibleCos(angle), reproducibleSin(angle));
    let half = max((maxP - minP) * 0.5, vec2f(2.0 * u));
    var r = min(half.x / max(abs(dir.x), 0.08), half.y / max(abs(dir.y), 0.08));
    r = exact_fma(reproducibleSin(exact_fma(HUD_TAU, params.motion.x, fi * 0.5)), 2.0 * u, r);
    p = hudJitter(centroid + dir * r, fi, j, u);
  } else {
    let m = fi - k;
    p = minP + (maxP - minP) * vec2f(hudSeeded(m, 87.0, 41.0), hudSeeded(m, 17.0, 67.0));
    if (!hudMaskAllows(p)) { p = p + (centroid - p) * 0.65; }
    p = hudJitter(p, m + 1000.0, j, u);
  }
  p = clamp(p, vec2f(4.0 * u), params.size.xy - 4.0 * u);
  var colour = params.fg.rgb;
  let mode = round(params.mode.y);
  if (mode > 0.5) {
    let shown = hudDisplay(hudSourcePoint(p)).rgb;
    colour = mix(shown, params.fg.rgb, select(0.0, 0.28, mode > 1.5));
  }
  nodes[i] = vec4f(p, 0.0, 1.0);
  nodes[60u + i] = vec4f(colour, 1.0);
  return vec4f(0.0);
}
