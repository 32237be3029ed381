// Brand generator free pass, one fragment: the free slots in slot order and
// how many points this step may start without passing "Most marks".
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read_write> track: array<vec4f>;

@fragment
fn fs_free(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  var live = 0u;
  var free = 0u;
  for (var k = 1u; k <= 64u; k++) { track[k] = vec4f(-1.0); }
  for (var s = 0u; s < MAX_POINTS; s++) {
    if (track[65u + 6u * s].w > 0.5) {
      live++;
    } else {
      track[1u + free / 4u][free % 4u] = f32(s);
      free++;
    }
  }
  let most = u32(min(256.0, max(1.0, round(params.find.w))));
  var budget = 0u;
  if (live < most) { budget = min(free, most - live); }
  let serial = track[0].x;
  track[0] = vec4f(serial, f32(live), f32(budget), serial);
  return vec4f(0.0);
}
