// Pixel sort rank pass: every streak position counts the positions of its
// streak that sort before it and places its pixel there. Each 8 x 8 block
// of the rank target holds 64 consecutive positions of one line.
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<uniform> fast: FastParams;
@group(0) @binding(2) var<storage, read> keys: array<f32>;
@group(0) @binding(3) var<storage, read> segments: array<u32>;
@group(0) @binding(4) var<storage, read_write> sortMap: array<atomic<u32>>;
@group(0) @binding(5) var<storage, read> streakCounts: array<u32>;

// Whether key kj at position j comes before key k at position own.
fn rankBefore(kj: f32, j: u32, k: f32, own: u32, reverse: bool) -> bool {
  if (j < own) { return select(kj <= k, kj >= k, reverse); }
  return select((kj < k), (kj > k), reverse);
}

@fragment
fn fs_pixelsort_rank(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let line = fast.lineStart + p.y / 8u;
  let step = (p.x / 8u) * 64u + (p.y % 8u) * 8u + (p.x % 8u);
  let len = u32(max(params.lineLength, 1.0));
  if (line >= fast.lineEnd || step >= len) { return vec4f(0.0); }
  let slot = line - fast.segmentBase;
  let base = slot * len;
  // The last listed streak starting at or before step.
  var lo = 0u;
  var hi = streakCounts[slot];
  while (lo < hi) {
    let mid = (lo + hi) / 2u;
    if (segments[base + mid] / 65536u <= step) { lo = mid + 1u; } else { hi = mid; }
  }
  if (lo == 0u) { return vec4f(0.0); }
  let entry = segments[base + lo - 1u];
  let start = entry / 65536u;
  let count = entry % 65536u;
  let own = step - start;
  if (own >= count) { return vec4f(0.0); }
  let here = fastLineCoord(line, step);
  let key = keys[fastIndex(here)];
  let reverse = params.reverse > 0.5;
  var rank = 0u;
  let mode = fastMode();
  if (mode < 4u) {
    let w = i32(params.resolution.x);
    let strides = array<i32, 4>(1, w, -1, -w);
    let stride = strides[mode];
    let first = i32(fastIndex(fastLineCoord(line, start)));
    // Four keys a trip: the positions before own count ties, those after do not.
    var j = 0u;
    for (; j + 4u <= count; j = j + 4u) {
      let at = first + i32(j) * stride;
      let k4 = vec4f(keys[u32(at)], keys[u32(at + stride)], keys[u32(at + 2 * stride)], keys[u32(at + 3 * stride)]);
      let js = vec4u(j, j + 1u, j + 2u, j + 3u);
      let ties = select((k4 <= vec4f(key)), (k4 >= vec4f(key)), reverse) & (js < vec4u(own));
      let strict = select((k4 < vec4f(key)), (k4 > vec4f(key)), reverse) & (js > vec4u(own));
      rank = rank + dot(select(vec4u(0u), vec4u(1u), ties | strict), vec4u(1u));
    }
    for (; j < count; j = j + 1u) {
      if (j != own && rankBefore(keys[u32(first + i32(j) * stride)], j, key, own, reverse)) { rank = rank + 1u; }
    }
  } else {
    for (var j = 0u; j < count; j = j + 1u) {
      if (j != own && rankBefore(keys[fastIndex(fastLineCoord(line, start + j))], j, key, own, reverse)) {
        rank = rank + 1u;
      }
    }
  }
  let dst = fastLineCoord(line, start + rank);
  atomicMax(&sortMap[fastIndex(dst)], fastIndex(here) | SORTED_FLAG);
  return vec4f(0.0);
}
