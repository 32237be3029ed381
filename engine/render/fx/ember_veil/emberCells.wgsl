// Ember veil light table: one texel per lattice cell, four columns and two
// rows past the frame's cells on every side. Each holds the light's
// position (y negated for a warm-white core), its brightness (negated for
// an amber core) and its sway, or zeros where no light is born.

//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"
//! import "fx/ember_veil/emberLightCounts.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var analysis_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var ember_sampler: sampler;

@fragment
fn fs_cells(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let cid = floor(pos.xy) - vec2f(4.0, 2.0);
  let cell = max(params.lights0.x, 1.0);
  let h = emberHash4(cid);
  let rowOff = emberRowShift(cid.y);
  let lp = (cid + vec2f(0.5 + rowOff, 0.5) + (h.xy - 0.5) * EMBER_JITTER) * cell;
  let auv = emberUvLooped(lp, params.frame.xy);
  if (any(auv < vec2f(0.0)) || any(auv > vec2f(1.0))) { return vec4f(0.0); }
  let an = emberSampleLooped(analysis_tex, auv);
  if (an.b < 10.0 / 255.0) { return vec4f(0.0); }
  let m = emberZones(params.zones, params.lights1.x, an.r, an.g);
  let gate = step(h.z, params.lights0.w * m);
  if (gate < 0.5) { return vec4f(0.0); }
  let phase = select(0.0, params.frame.z, params.finish.y > 0.5);
  let sway = sin(cid.y * 1.7 + an.r * 6.0 + 6.28318530718 * phase * params.hdr.z);
  let fp = emberFlicker(cid, h, phase, params.motion, params.hdr.y);
  let flicker = fp.x;
  let b = gate * (0.45 + 0.55 * h.w) * (0.4 + 0.6 * m) * flicker;
  let pick = fp.y;
  return vec4f(lp.x, select(lp.y, -lp.y, pick >= 0.67), select(b, -b, pick >= 0.34 && pick < 0.67), sway);
}
