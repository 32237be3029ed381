// One texel per ember lattice cell: the light's brightness and its jitter.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "fx/spark_field/emberCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var prep_tex: texture_2d<f32>;
@group(0) @binding(3) var mid_tex: texture_2d<f32>;
@group(0) @binding(4) var wide_tex: texture_2d<f32>;
@group(0) @binding(5) var look_sampler: sampler;

fn ecRead(t: texture_2d<f32>, uv: vec2f) -> vec4f {
  return textureSampleLevel(t, look_sampler, uv, 0.0);
}

fn ecShadeAt(px: vec2f) -> f32 {
  let uv = px / params.frame.xy;
  return emRelShade(ecRead(mid_tex, uv), ecRead(wide_tex, uv));
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = vec2i(floor(frag.xy));
  let tick = floatToU32(params.grid.z);
  let still = sfHash(cell, 0x51u);
  let now = sfHash(cell, tick * 2u + 1u);
  let jitter = (mix(still.xy, now.xy, params.grid.w) - 0.5) * vec2f(0.7, 0.5);
  let home = vec2f(cell) + 0.5 - vec2f(emRowShift(cell.y), 0.0);
  let l = home + jitter;
  var px = emFromLattice(l);
  if (params.warp.x != 0.0 || params.warp.y != 0.0) {
    for (var k = 0; k < 2; k++) {
      px = emFromLattice(l - vec2f(0.0, emWarpRows(px, ecShadeAt(px))));
    }
  }
  let size = params.frame.xy;
  if (px.x < -8.0 || px.y < -8.0 || px.x > size.x + 8.0 || px.y > size.y + 8.0) { return vec4f(0.0); }
  let uv = px / size;
  let pr = ecRead(prep_tex, uv);
  let wd = ecRead(wide_tex, uv);
  let md = ecRead(mid_tex, uv);
  let m = pr.g;
  let along = vec2f(params.lattice.z, params.lattice.w) * params.lattice.x * 0.22 / size;
  let lt = 0.5 * (emGraded(ecRead(src, uv + along).rgb) + emGraded(ecRead(src, uv - along).rgb));
  let local = wd.b / max(wd.g, 0.04);
  let inside = emInside(md.g);
  let ls = mix(local, mix(pr.b / max(pr.g, 0.05), lt, smoothstep(0.55, 0.95, m)), inside);
  let rel = (ls + 0.035) / (local + 0.035);
  let shade = max(0.0, mix(1.0, rel, params.tone.x));
  let follow = params.tone.y;
  let lo = 0.06 + 0.30 * follow;
  let lit = smoothstep(lo, lo + 0.28, ls) * (0.55 + ls);
  let rim = smoothstep(0.25, 0.75, m) * mix(0.6, 1.0, inside);
  var intensity = pow(max(m * rim * shade * mix(1.0, lit, follow), 0.0), params.tone.z);
  if (params.grade.z > 0.0) {
    intensity += params.grade.z * (1.0 - m) * smoothstep(lo, lo + 0.28, lt) * (0.55 + lt);
  }
  let twinkle = mix(1.0, 0.4 + 1.2 * now.z * now.z, params.motion.x);
  var keep = 0.0;
  if (now.w <= params.motion.w) { keep = 1.0; }
  intensity *= twinkle * keep;
  let sky = params.scene.w;
  if (sky > 0.0) {
    let standOut = smoothstep(1.05, 1.4, (lt + 0.035) / (wd.r + 0.035));
    let bright = smoothstep(0.5 - 0.3 * sky, 0.9 - 0.3 * sky, lt) * standOut * (1.0 - m);
    var chosen = 0.0;
    if (still.w <= bright * 1.3) { chosen = 1.0; }
    intensity += bright * chosen * twinkle * sky * 1.2;
  }
  if (intensity < 0.002) { return vec4f(0.0); }
  return vec4f(intensity, 0.0, jitter);
}
