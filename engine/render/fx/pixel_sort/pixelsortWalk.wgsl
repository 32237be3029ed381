// Pixel sort walk pass: one fragment of the lines target per line walks it
// once, finds where streaks start and how far they reach, sorts each streak
// by a stable bottom-up merge over two 16-bit pages kept in the streak's
// words of the line's segment region, and places its pixels in the sort map.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<uniform> fast: FastParams;
@group(0) @binding(2) var<storage, read> keys: array<f32>;
@group(0) @binding(3) var<storage, read> widths: array<u32>;
@group(0) @binding(4) var<storage, read_write> segments: array<u32>;
@group(0) @binding(5) var<storage, read_write> sortMap: array<atomic<u32>>;
// At rest the density gate's noise of every pixel, from the noise pass.
@group(0) @binding(6) var<storage, read> noise: array<f32>;

fn walkKey(line: u32, step: u32) -> f32 {
  return keys[fastIndex(fastLineCoord(line, step))];
}

// The reach of the resting streak starting at pixel p (index i), 0 where
// none starts: a dark pixel the density gate lets through.
fn walkReachAtRest(p: vec2i, i: u32) -> u32 {
  if (keys[i] > params.threshold || noise[i] > params.randomness) { return 0u; }
  return fastReach(fastLength(f32(p.x), f32(p.y)));
}

// Page `page` (0: low half, 1: high half) of word w.
fn walkPage(w: u32, page: u32) -> u32 {
  return (w >> (16u * page)) & 0xffffu;
}

fn walkSetPage(at: u32, page: u32, v: u32) {
  let shift = 16u * page;
  segments[at] = (segments[at] & ~(0xffffu << shift)) | (v << shift);
}

// Sorts the streak of count c from step a by a stable bottom-up merge on
// (key, position) over two 16-bit pages kept in the words from base + a,
// then places it. The run heads' pages and keys stay in registers, so each
// merge step reads one word and one key; line coordinates are worked out at
// few call sites, each compiled once.
fn walkSort(line: u32, base: u32, a: u32, c: u32, reverse: bool) {
  var ordered = true;
  var previous = 0.0;
  for (var i = 0u; i < c; i = i + 1u) {
    segments[base + a + i] = i;
    let key = walkKey(line, a + i);
    if (i > 0u && !sortPairBefore(previous, i - 1u, key, i, reverse)) {
      ordered = false;
    }
    previous = key;
  }
  var page = 0u;
  if (!ordered) {
    for (var w = 1u; w < c; w = w * 2u) {
      for (var r = 0u; r < c; r = r + 2u * w) {
        let mid = min(r + w, c);
        let end = min(r + 2u * w, c);
        var li = r;
        var ri = mid;
        var lp = 0u;
        var lk = 0.0;
        var rp = 0u;
        var rk = 0.0;
        var need_left = true;
        var need_right = ri < end;
        for (var o = r; o < end; o = o + 1u) {
          // The heads still to read, through one call site.
          while (need_left || need_right) {
            let left = need_left;
            let at = walkPage(segments[base + a + select(ri, li, left)], page);
            let key = walkKey(line, a + at);
            if (left) {
              lp = at;
              lk = key;
              need_left = false;
            } else {
              rp = at;
              rk = key;
              need_right = false;
            }
          }
          var take_left = ri >= end;
          if (!take_left && li < mid) {
            take_left = sortPairBefore(lk, lp, rk, rp, reverse);
          }
          if (take_left) {
            walkSetPage(base + a + o, 1u - page, lp);
            li = li + 1u;
            need_left = li < mid;
          } else {
            walkSetPage(base + a + o, 1u - page, rp);
            ri = ri + 1u;
            need_right = ri < end;
          }
        }
      }
      page = 1u - page;
    }
  }
  if (ordered) {
    // Every pixel stays where it is: its own index, placed.
    for (var i = 0u; i < c; i = i + 1u) {
      let q = fastLineCoord(line, a + i);
      if (sortInBounds(q)) {
        let at = fastIndex(q);
        atomicMax(&sortMap[at], at | SORTED_FLAG);
      }
    }
    return;
  }
  for (var i = 0u; i < c; i = i + 1u) {
    let s = walkPage(segments[base + a + i], page);
    // The destination, then the origin, through one call site.
    var inside = true;
    var dst = 0u;
    var origin = 0u;
    for (var t = 0u; t < opaque_count(2u); t = t + 1u) {
      let q = fastLineCoord(line, a + select(i, s, t == 1u));
      inside = inside && sortInBounds(q);
      if (t == 0u) {
        dst = fastIndex(q);
      } else {
        origin = fastIndex(q);
      }
    }
    if (inside) {
      atomicMax(&sortMap[dst], origin | SORTED_FLAG);
    }
  }
}

@fragment
fn fs_pixelsort_walk(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let columns = u32(max(1.0, params.lineGrid.x));
  let cell = vec2u(floor(fragPos.xy));
  let line = cell.y * columns + cell.x;
  if (cell.x >= columns || line < fast.lineStart || line >= fast.lineEnd) { return vec4f(0.0); }
  let len = u32(max(params.lineLength, 1.0));
  let slot = line - fast.segmentBase;
  let base = slot * len;
  let custom = fastMode() == 4u;
  let reverse = params.reverse > 0.5;
  // The keys pass stores the reaches only while the streaks flow.
  let flowing = params.flowAmount > 0.0;
  var a = 0u;
  while (a < len) {
    let p = fastLineCoord(line, a);
    if (!sortInBounds(p)) {
      a = a + 1u;
      continue;
    }
    var reach = 0u;
    if (flowing) {
      reach = widths[fastIndex(p)];
    } else {
      reach = walkReachAtRest(p, fastIndex(p));
    }
    if (reach == 0u) {
      a = a + 1u;
      continue;
    }
    let want = min(reach, len - a);
    var count = want;
    if (custom) {
      count = 1u;
      while (count < want && sortInBounds(fastLineCoord(line, a + count))) {
        count = count + 1u;
      }
    }
    walkSort(line, base, a, count, reverse);
    a = a + count;
  }
  return vec4f(0.0);
}
