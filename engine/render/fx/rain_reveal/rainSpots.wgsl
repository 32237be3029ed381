// Rain reveal sample table: the simulation coordinate of each sub-sample of
// every output column (DROP_SUBSAMPLES_MOST rows of x) and row (as many
// rows of y, below them) the drops program reads, the same for every drop.
// Rows past the sub-sample count are left unread.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;

@fragment
fn fs_spots(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let at = vec2u(floor(fragPos.xy));
  let n = dropSubsamples();
  let axis = at.y / DROP_SUBSAMPLES_MOST;
  let offset = (f32(at.y % DROP_SUBSAMPLES_MOST) + 0.5) / f32(n) - 0.5;
  let scale = params.size.xy / params.size.zw;
  let q = f32(at.x) + 0.5 + offset;
  return vec4f(rainDiv(q, scale[axis]), 0.0, 0.0, 0.0);
}
