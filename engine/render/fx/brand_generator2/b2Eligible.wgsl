// Brand generator eligible pass, per cell: a lit cell with no healthy point
// close by may start one; flagged cells are listed.
//! import "fx/brand_generator2/b2CellBindings.wgsl"
//! import "fx/brand_generator2/b2Shared.wgsl"

@fragment
fn fs_eligible(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let c = q.y * u32(params.sites.y) + q.x;
  if (c >= u32(params.track2.w)) { return vec4f(0.0); }
  frame[2u * c + 1u].y = 0.0;
  let cand = frame[2u * c];
  if (!(cand.w >= 0.5)) { return vec4f(0.0); }
  let room = 0.75 * params.track.w;
  for (var s = 0u; s < MAX_POINTS; s++) {
    let b = 65u + 6u * s;
    if (track[b].w > 0.5 && track[b + 2u].x > 0.5 && distance(track[b].xy, cand.xy) < room) { return vec4f(0.0); }
  }
  frame[2u * c + 1u].y = 1.0;
  let at = atomicAdd(&counts[C_ELIGIBLE], 1u);
  if (at < 4096u) { lists[at] = c; }
  return vec4f(0.0);
}
