// The eased reveal (kind 0) and fog (kind 1) fields of one light block, what
// the light map reads between reads. The block-1 reveal carries the rest
// glow of the biggest places in blue.
//! import "fx/light_play/lightCommon.wgsl"

struct Which {
  block: f32,
  kind: f32,
  a: f32,   // shadow
  b: f32,   // shadow edge
}

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var<uniform> which: Which;
@group(0) @binding(2) var nearTex: texture_2d<f32>;
@group(0) @binding(3) var farTex: texture_2d<f32>;
@group(0) @binding(4) var raysTex: texture_2d<f32>;
@group(0) @binding(5) var nearOther: texture_2d<f32>;
@group(0) @binding(6) var farOther: texture_2d<f32>;
@group(0) @binding(7) var before: texture_2d<f32>;
@group(0) @binding(8) var cutTex: texture_2d<f32>;
@group(0) @binding(9) var linear_sampler: sampler;
@group(0) @binding(10) var<storage, read> rig: Rig;

fn powOr0(x: f32, e: f32) -> f32 {
  if (x <= 0.0) { return 0.0; }
  return pow(x, e);
}

@fragment
fn fs_fields(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let at = (floor(frag.xy) + 0.5) / params.grid.xy;
  let near = textureLoad(nearTex, texel, 0);
  let far = textureSampleLevel(farTex, linear_sampler, at, 0.0);
  let rays = textureLoad(raysTex, texel, 0);
  let was = textureLoad(before, texel, 0);
  let cutv = textureLoad(cutTex, texel, 0);
  let falloff = (1.0 + 1.5 * smooth01(0.04, 0.45, rig.key)) * params.room.y;
  let block = i32(which.block);
  var out = vec4f(0.0);
  for (var c = 0; c < 4; c++) {
    let s = block * 4 + c;
    if (s >= 6) { continue; }
    let slot = rig.slots[s];
    if (slot.level < 0.005) { continue; }
    let n = near[c] / slot.nearMax;
    let f = far[c] / slot.farMax;
    var blk = 1.0;
    if (which.a > 0.0) { blk = 1.0 - which.a * smooth01(0.02, which.b, cutv[c]); }
    var value = 0.0;
    if (which.kind < 0.5) {
      value = powOr0(max(0.0, (1.0 - exp(-(0.5 * n + 0.5 * f) * 2.6)) * 1.0802617 - 0.03) / 0.97, falloff) * blk;
    } else {
      let small = 0.5 + 0.5 * clamp(sqrt(slot.size / 0.02), 0.0, 1.0);
      let r = powOr0(clamp(rays[c] / slot.raysMax, 0.0, 1.0), 1.35);
      value = (0.82 * r + 0.18 * n * n) * small * (1.0 - (1.0 - blk) * 0.9);
    }
    var ease = rig.fieldMix;
    if (slot.fresh > 0.5) { ease = 1.0; }
    out[c] = was[c] + (value - was[c]) * ease;
  }
  if (block == 1 && which.kind < 0.5) {
    let near0 = textureLoad(nearOther, texel, 0);
    let far0 = textureSampleLevel(farOther, linear_sampler, at, 0.0);
    var glow = 0.0;
    for (var s = 0; s < 6; s++) {
      let slot = rig.slots[s];
      if (slot.level < 0.005 || slot.rank > 1.5) { continue; }
      var keep = slot.level * 0.4;
      if (slot.rank < 0.5) { keep = slot.level; }
      var n = 0.0;
      var f = 0.0;
      if (s < 4) {
        n = near0[s] / slot.nearMax;
        f = far0[s] / slot.farMax;
      } else {
        n = near[s - 4] / slot.nearMax;
        f = far[s - 4] / slot.farMax;
      }
      glow = max(glow, (0.6 * n + 0.4 * f) * keep);
    }
    out.b = was.b + (glow - was.b) * rig.fieldMix;
  }
  return out;
}
