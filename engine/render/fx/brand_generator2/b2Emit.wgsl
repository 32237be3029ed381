// Brand generator emit pass, every frame, per point slot: the points become
// this frame's marks, with their dice and link partners; lit points are
// listed.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> track: array<vec4f>;
@group(0) @binding(2) var<storage, read_write> stat: array<vec4f>;
@group(0) @binding(3) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(5) var<storage, read_write> lists: array<u32>;

@fragment
fn fs_emit(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let q = vec2u(floor(fragPos.xy));
  let i = q.y * 64u + q.x;
  if (i >= MAX_POINTS) { return vec4f(0.0); }
  let base = 65u + 6u * i;
  let links = FRAME_LINKS + LINK_SLOTS * i;
  let point = track[base];
  if (point.w < 0.5) {
    frame[2u * i] = vec4f(0.0);
    frame[2u * i + 1u] = vec4f(0.0, 0.0, 0.0, 1.0);
    for (var k = 0u; k < LINK_SLOTS; k++) { frame[links + k] = vec4f(-1.0, 0.0, 0.0, 0.0); }
    return vec4f(0.0);
  }
  let dice = track[base + 1u];
  frame[2u * i] = vec4f(point.xyz, dice.w);
  frame[2u * i + 1u] = vec4f(dice.w, 0.0, 0.0, 1.0);
  stat[2u * i].z = dice.x;
  stat[2u * i].w = dice.y;
  stat[2u * i + 1u].x = dice.z;
  let p0 = track[base + 3u];
  let p1 = track[base + 4u];
  let partners = array<f32, 8>(p0.x, p0.y, p0.z, p0.w, p1.x, p1.y, p1.z, p1.w);
  for (var k = 0u; k < 8u; k++) { frame[links + k] = vec4f(partners[k], 1.0, 0.0, 0.0); }
  for (var k = 8u; k < LINK_SLOTS; k++) { frame[links + k] = vec4f(-1.0, 0.0, 0.0, 0.0); }
  if (dice.w > 0.002) {
    let at = atomicAdd(&counts[C_LIT], 1u);
    if (at < 4096u) { lists[at] = i; }
  }
  return vec4f(0.0);
}
