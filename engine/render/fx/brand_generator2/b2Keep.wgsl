// Brand generator keep pass, per followed cell: a candidate gives way to a
// stronger one close by, its alpha ramps with the threshold, and (when
// following) the site's dice follow the mark and lit marks are listed.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read_write> stat: array<vec4f>;
@group(0) @binding(2) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(3) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(4) var<storage, read_write> lists: array<u32>;

fn dice(p: vec2f, salt: f32) -> f32 {
  let c = floor(p);
  let f = p - c;
  let w = f * f * (3.0 - 2.0 * f);
  let h00 = b2Hash01(c.x + c.y * 4099.0, salt);
  let h10 = b2Hash01(c.x + 1.0 + c.y * 4099.0, salt);
  let h01 = b2Hash01(c.x + (c.y + 1.0) * 4099.0, salt);
  let h11 = b2Hash01(c.x + 1.0 + (c.y + 1.0) * 4099.0, salt);
  let v = mix(mix(h00, h10, w.x), mix(h01, h11, w.x), w.y);
  return clamp(0.5 + (v - 0.5) * 1.6, 0.0, 1.0);
}

@fragment
fn fs_keep(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let i = p.y * u32(params.sites.y) + p.x;
  if (i >= u32(params.track2.w)) { return vec4f(0.0); }
  let own = frame[2u * i];
  let pitch = params.track.w;
  let cols = i32(params.track2.x);
  let rows = i32(params.track2.y);
  let cell = vec2i(stat[2u * i + 1u].zw);
  var keep = select(0.0, 1.0, own.z > 0.0);
  for (var dy = -1; dy <= 1 && keep > 0.0; dy++) {
    for (var dx = -1; dx <= 1 && keep > 0.0; dx++) {
      if (dx == 0 && dy == 0) { continue; }
      let c = cell + vec2i(dx, dy);
      if (c.x < 0 || c.y < 0 || c.x >= cols || c.y >= rows) { continue; }
      let j = u32(c.y * cols + c.x);
      let other = frame[2u * j];
      if (!(other.z > 0.0) || distance(other.xy, own.xy) >= 0.6 * pitch) { continue; }
      if (other.z == own.z) {
        if (j < i) { keep = 0.0; }
      } else {
        keep *= 1.0 - b2Smooth(0.9, 1.1, other.z / own.z);
      }
    }
  }
  let th = params.find.y;
  let soft = max(0.005, params.find.z);
  let lit = keep * own.w * b2Smooth(th - soft / 2.0, th + soft / 2.0, own.z);
  frame[2u * i].w = lit;
  frame[2u * i + 1u].x = lit;
  if (params.track.x > 1.5) { return vec4f(0.0); }
  let q = own.xy / pitch;
  let seed = params.track2.z;
  stat[2u * i].z = dice(q, seed);
  stat[2u * i].w = dice(q, seed + 101.0);
  stat[2u * i + 1u].x = dice(q, seed + 202.0);
  if (lit > 0.002) {
    let slot = atomicAdd(&counts[C_LIT], 1u);
    if (slot < 4096u) { lists[slot] = i; }
  }
  return vec4f(0.0);
}
