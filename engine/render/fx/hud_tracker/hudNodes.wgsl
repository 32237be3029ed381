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
  let onRay = fi < k;
  let m = fi - k;
  // The node's four seeded values, in one loop whose bound comes from the
  // block (fg.w is 1), so the seeded value is compiled once: on a ray the
  // angle's and the jitter's, inside the box the place's and the jitter's.
  let t = params.mode.z;
  let s = params.mode.w;
  let ji = select(m + 1000.0, fi, onRay);
  var keys = array<vec3f, 4>(select(vec3f(m, 87.0, 41.0), vec3f(fi, 11.0, 7.0), onRay),
                             select(vec3f(m, 17.0, 67.0), vec3f(0.0), onRay), vec3f(ji, t, 11.0 + s),
                             vec3f(ji, t, 53.0 + s));
  var seeded = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  for (var q = 0u; q < 4u * u32(params.fg.w); q++) {
    seeded[q] = hudSeeded(keys[q].x, keys[q].y, keys[q].z);
  }
  var p: vec2f;
  if (onRay) {
    let angle = exact_fma(seeded[0], 0.3, hudDivide(fi, k) * HUD_TAU);
    let dir = vec2f(reproducibleCos(angle), reproducibleSin(angle));
    let half = max((maxP - minP) * 0.5, vec2f(2.0 * u));
    var r = min(half.x / max(abs(dir.x), 0.08), half.y / max(abs(dir.y), 0.08));
    r = exact_fma(reproducibleSin(exact_fma(HUD_TAU, params.motion.x, fi * 0.5)), 2.0 * u, r);
    p = centroid + dir * r;
  } else {
    p = minP + (maxP - minP) * vec2f(seeded[0], seeded[1]);
    if (!hudMaskAllows(p)) { p = p + (centroid - p) * 0.65; }
  }
  if (j > 0.0) { p = p + vec2f(seeded[2] - 0.5, seeded[3] - 0.5) * (j * 4.0 * u); }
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
