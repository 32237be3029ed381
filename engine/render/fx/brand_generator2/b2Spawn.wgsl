// Brand generator spawn pass, per flagged cell: the strongest flagged cells
// start points in the free slots, up to the step's budget, with dice from
// the running spawn serial.
//! import "fx/brand_generator2/b2CellBindings.wgsl"
//! import "fx/brand_generator2/b2Shared.wgsl"

@fragment
fn fs_spawn(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let c = q.y * u32(params.sites.y) + q.x;
  if (c >= u32(params.track2.w) || !(frame[2u * c + 1u].y > 0.5)) { return vec4f(0.0); }
  let head = track[0];
  let budget = u32(head.z);
  let eligible = min(atomicLoad(&counts[C_ELIGIBLE]), 4096u);
  let own = frame[2u * c];
  var rank = 0u;
  for (var k = 0u; k < eligible && rank < budget; k++) {
    let j = lists[k];
    if (j == c) { continue; }
    let s = frame[2u * j].z;
    if (s > own.z || (s == own.z && j < c)) { rank++; }
  }
  if (rank >= budget) { return vec4f(0.0); }
  if (rank == 0u) { track[0].x = head.w + f32(min(eligible, budget)); }
  let slot = u32(track[1u + rank / 4u][rank % 4u]);
  let serial = head.w + f32(rank);
  let seed = params.track2.z;
  let base = 65u + 6u * slot;
  track[base] = vec4f(own.xy, own.z, 1.0);
  track[base + 1u] = vec4f(b2Hash01(serial, seed), b2Hash01(serial, seed + 101.0), b2Hash01(serial, seed + 202.0),
                           select(0.0, 1.0, params.stick.y > 0.5));
  track[base + 2u] = vec4f(1.0, 0.0, 0.0, 0.0);
  track[base + 3u] = vec4f(-1.0);
  track[base + 4u] = vec4f(-1.0);
  track[base + 5u] = vec4f(0.0);
  return vec4f(0.0);
}
