// Brand generator tending pass, per point slot: points that crowd an older
// one give way, life grows while healthy and fades while sick (a dead point
// frees its slot), and each point keeps or finds its link partners.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> track_in: array<vec4f>;
@group(0) @binding(2) var<storage, read_write> track_out: array<vec4f>;

fn slotBase(s: u32) -> u32 { return 65u + 6u * s; }
fn inUse(s: u32) -> bool { return track_in[slotBase(s)].w > 0.5; }
fn healthyAt(s: u32) -> bool { return track_in[slotBase(s) + 2u].x > 0.5; }

@fragment
fn fs_tend(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let slot = q.y * 64u + q.x;
  if (slot >= MAX_POINTS) { return vec4f(0.0); }
  let base = slotBase(slot);
  if (!inUse(slot)) {
    for (var k = 0u; k < 6u; k++) { track_out[base + k] = vec4f(0.0); }
    return vec4f(0.0);
  }
  let pos = track_in[base];
  var dice = track_in[base + 1u];
  let health = track_in[base + 2u];
  var healthy = health.x > 0.5;
  let pitch = params.track.w;
  if (healthy) {
    for (var s = 0u; s < MAX_POINTS; s++) {
      if (s == slot || !inUse(s) || !healthyAt(s)) { continue; }
      let other = track_in[slotBase(s)];
      if (distance(other.xy, pos.xy) >= 0.3 * pitch) { continue; }
      let age = track_in[slotBase(s) + 2u].y;
      if (age > health.y || (age == health.y && s < slot)) {
        healthy = false;
        break;
      }
    }
  }
  let rate = select(-params.stick.w, params.stick.z, healthy);
  dice.w = clamp(dice.w + rate * params.stick.x, 0.0, 1.0);
  if (!healthy && dice.w <= 0.0) {
    for (var k = 0u; k < 6u; k++) { track_out[base + k] = vec4f(0.0); }
    return vec4f(0.0);
  }
  let want = u32(clamp(round(params.link.z), 1.0, 5.0));
  let reach = params.link.w;
  var partners: array<f32, 8>;
  for (var k = 0u; k < 8u; k++) { partners[k] = -1.0; }
  var count = 0u;
  let old0 = track_in[base + 3u];
  let old1 = track_in[base + 4u];
  let old = array<f32, 8>(old0.x, old0.y, old0.z, old0.w, old1.x, old1.y, old1.z, old1.w);
  for (var k = 0u; k < 8u && count < want; k++) {
    if (old[k] < 0.0) { continue; }
    let s = u32(old[k]);
    if (s == slot || s >= MAX_POINTS || !inUse(s)) { continue; }
    if (distance(track_in[slotBase(s)].xy, pos.xy) > 1.15 * reach) { continue; }
    partners[count] = old[k];
    count++;
  }
  loop {
    if (count >= want) { break; }
    var pick = NO_SITE;
    var pickD = 0.0;
    for (var s = 0u; s < MAX_POINTS; s++) {
      if (s == slot || !inUse(s) || !healthyAt(s)) { continue; }
      var taken = false;
      for (var k = 0u; k < count; k++) { if (partners[k] == f32(s)) { taken = true; } }
      if (taken) { continue; }
      let d = distance(track_in[slotBase(s)].xy, pos.xy);
      if (d > reach) { continue; }
      if (pick == NO_SITE || d < pickD) {
        pick = s;
        pickD = d;
      }
    }
    if (pick == NO_SITE) { break; }
    partners[count] = f32(pick);
    count++;
  }
  track_out[base] = pos;
  track_out[base + 1u] = dice;
  track_out[base + 2u] = vec4f(select(0.0, 1.0, healthy), health.y, health.z, 0.0);
  track_out[base + 3u] = vec4f(partners[0], partners[1], partners[2], partners[3]);
  track_out[base + 4u] = vec4f(partners[4], partners[5], partners[6], partners[7]);
  track_out[base + 5u] = vec4f(0.0);
  return vec4f(0.0);
}
