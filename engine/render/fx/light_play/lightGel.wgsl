// The gel map: what colour the light is at each place (white where no lamp
// lights it).
//! import "fx/light_play/lightCommon.wgsl"

@group(0) @binding(0) var<uniform> now: LightNow;
@group(0) @binding(1) var revealA: texture_2d<f32>;
@group(0) @binding(2) var revealB: texture_2d<f32>;
@group(0) @binding(3) var fogA: texture_2d<f32>;
@group(0) @binding(4) var fogB: texture_2d<f32>;
@group(0) @binding(5) var<storage, read> rig: Rig;

@fragment
fn fs_gel(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let texel = vec2i(floor(frag.xy));
  let maps = lightMapsAt(revealA, revealB, fogA, fogB, texel);
  var sum = vec3f(0.0);
  var weight = 0.0;
  for (var s = 0; s < 6; s++) {
    let slot = rig.slots[s];
    if (slot.level < 0.005) { continue; }
    let raw = slot.gain * slot.level;
    let g = raw * raw;
    if (g < 0.002) { continue; }
    let m = lightSlotMaps(maps, s);
    let reveal = m.x;
    let thrown = m.y;
    let w = g * now.look.x * reveal + 0.6 * g * now.look.y * thrown;
    sum += w * gelOf(slot.rank, now, rig.gelA.rgb, rig.gelB.rgb);
    weight += w;
  }
  if (weight <= 0.0001) { return vec4f(1.0); }
  return vec4f(sum / weight, 1.0);
}
