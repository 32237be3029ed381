// The light map at grid size: how much light lands on each place (r) and
// the tinted fog it throws (gba).
//! import "fx/light_play/lightCommon.wgsl"

@group(0) @binding(0) var<uniform> now: LightNow;
@group(0) @binding(1) var revealA: texture_2d<f32>;
@group(0) @binding(2) var revealB: texture_2d<f32>;
@group(0) @binding(3) var fogA: texture_2d<f32>;
@group(0) @binding(4) var fogB: texture_2d<f32>;
@group(0) @binding(5) var airTex: texture_2d<f32>;
@group(0) @binding(6) var<storage, read> rig: Rig;

@fragment
fn fs_light(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let maps = lightMapsAt(revealA, revealB, fogA, fogB, texel);
  let idle = now.look.z * min(1.0, sqrt(0.06 / max(rig.share, 0.001)));
  var e = idle * maps.revealB.b;
  var fog = vec3f(0.0);
  for (var s = 0; s < 6; s++) {
    let slot = rig.slots[s];
    if (slot.level < 0.005) { continue; }
    let raw = slot.gain * slot.level;
    let g = raw * raw;
    let hung = slot.air * slot.level;
    let hanging = hung * hung * now.air.y;
    if (g < 0.002 && hanging < 0.002) { continue; }
    let m = lightSlotMaps(maps, s);
    let reveal = m.x;
    let thrown = m.y;
    var gel = vec3f(1.0);
    if (now.air.z > 0.0) { gel = gelOf(slot.rank, now, rig.gelA.rgb, rig.gelB.rgb); }
    if (g >= 0.002) {
      e += g * now.look.x * reveal;
      fog += g * now.look.y * slot.tint.rgb * thrown * gel;
    }
    if (hanging > 0.0) {
      fog = max(fog, hanging * now.look.y * slot.tint.rgb * (0.35 * thrown + 0.65 * reveal) * gel);
    }
  }
  if (now.air.x > 0.0) { fog *= textureLoad(airTex, texel, 0).r; }
  return vec4f(e, fog);
}
