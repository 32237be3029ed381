// Brand generator rank pass, per site: when more sites light than "Most
// marks", the site with exactly most - 1 stronger lit sites ahead of it
// stores its strength as the cut.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(2) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(3) var<storage, read_write> lists: array<u32>;

@fragment
fn fs_rank(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let i = p.y * u32(params.sites.y) + p.x;
  if (i >= u32(params.sites.x)) { return vec4f(0.0); }
  let own = frame[2u * i];
  if (!(own.w > 0.002)) { return vec4f(0.0); }
  let most = u32(max(1.0, round(params.find.w)));
  let n = min(atomicLoad(&counts[C_LIT]), 4096u);
  if (n <= most) { return vec4f(0.0); }
  var ahead = 0u;
  for (var k = 0u; k < n && ahead < most; k++) {
    let j = lists[k];
    if (j == i) { continue; }
    let s = frame[2u * j].z;
    if (s > own.z || (s == own.z && j < i)) { ahead++; }
  }
  if (ahead == most - 1u) { atomicStore(&counts[C_CUT], bitcast<u32>(own.z)); }
  return vec4f(0.0);
}
