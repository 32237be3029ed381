// Brand generator serial pass, one fragment: the sorted list and its
// counts, the lead marks and hub, the one tree's links, the labels that
// stay (leads first, then label priority, no overlaps) and the indirect
// draw arguments of the overlay.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> stat: array<vec4f>;
@group(0) @binding(2) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(3) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(4) var<storage, read_write> lists: array<u32>;

// Whether mark a comes before mark b by strength descending, then h1
// ascending, then site order.
fn better(a: u32, b: u32) -> bool {
  let sa = frame[2u * a].z;
  let sb = frame[2u * b].z;
  if (sa != sb) { return sa > sb; }
  let ha = stat[2u * a].z;
  let hb = stat[2u * b].z;
  if (ha != hb) { return ha < hb; }
  return a < b;
}

fn overlaps(a: vec4f, b: vec4f) -> bool {
  return a.x < b.x + b.z && b.x < a.x + a.z && a.y < b.y + b.w && b.y < a.y + a.w;
}

fn siteCount() -> u32 { return min(u32(params.sites.x), 4096u); }

fn pickLeads(n: u32, sorted: u32) {
  let leads = u32(min(3.0, round(params.sites.z)));
  var strong = 0u;
  for (var k = 0u; k < sorted; k++) {
    if (frame[2u * lists[LIST_SORTED + k]].w > 0.9) { strong++; }
  }
  var hub = NO_SITE;
  if (leads > 0u && strong > 0u) {
    let cutIndex = min(strong - 1u, 3u * leads);
    // The strength of the cutIndex-th best strong mark.
    var last = NO_SITE;
    var cut = 0.0;
    for (var rank = 0u; rank <= cutIndex; rank++) {
      var pick = NO_SITE;
      for (var k = 0u; k < sorted; k++) {
        let j = lists[LIST_SORTED + k];
        if (!(frame[2u * j].w > 0.9)) { continue; }
        if (last != NO_SITE && !better(last, j)) { continue; }
        if (pick == NO_SITE || better(j, pick)) { pick = j; }
      }
      if (pick == NO_SITE) { break; }
      last = pick;
      cut = frame[2u * pick].z;
    }
    // Of those at least that strong, the lowest h1 (site order on ties).
    var prevH = -1.0;
    var prevSite = NO_SITE;
    for (var l = 0u; l < leads; l++) {
      var pick = NO_SITE;
      var pickH = 0.0;
      for (var k = 0u; k < sorted; k++) {
        let j = lists[LIST_SORTED + k];
        let m = frame[2u * j];
        if (!(m.w > 0.9) || m.z < cut) { continue; }
        let h = stat[2u * j].z;
        let after = prevSite == NO_SITE || h > prevH || (h == prevH && j > prevSite);
        if (!after) { continue; }
        if (pick == NO_SITE || h < pickH || (h == pickH && j < pick)) {
          pick = j;
          pickH = h;
        }
      }
      if (pick == NO_SITE) { break; }
      frame[2u * pick + 1u].y = 1.0;
      if (hub == NO_SITE || pick < hub) { hub = pick; }
      prevH = pickH;
      prevSite = pick;
    }
  }
  atomicStore(&counts[C_LEAD], hub);
  var centre = hub;
  if (centre == NO_SITE && sorted > 0u) { centre = lists[LIST_SORTED]; }
  atomicStore(&counts[C_HUB], centre);
}

fn oneTree(sorted: u32) {
  if (!(params.link.x > 0.5) || i32(round(params.link.y)) != 1) { return; }
  for (var k = 0u; k < sorted; k++) {
    frame[FRAME_LINKS + LINK_SLOTS * lists[LIST_SORTED + k]] = vec4f(-1.0, 0.0, 0.0, 0.0);
  }
  if (sorted < 2u) { return; }
  for (var k = 0u; k < sorted; k++) {
    frame[FRAME_SCRATCH + k] = vec4f(select(3.0e38, 0.0, k == 0u), -1.0, 0.0, 0.0);
  }
  let reach = params.link.w;
  for (var step = 0u; step < sorted; step++) {
    var best = NO_SITE;
    var bestD = 0.0;
    for (var k = 0u; k < sorted; k++) {
      let s = frame[FRAME_SCRATCH + k];
      if (s.z > 0.5) { continue; }
      if (best == NO_SITE || s.x < bestD) {
        best = k;
        bestD = s.x;
      }
    }
    if (best == NO_SITE) { break; }
    var chosen = frame[FRAME_SCRATCH + best];
    chosen.z = 1.0;
    frame[FRAME_SCRATCH + best] = chosen;
    let site = lists[LIST_SORTED + best];
    if (chosen.y >= 0.0 && chosen.x <= reach) {
      frame[FRAME_LINKS + LINK_SLOTS * site] = vec4f(f32(lists[LIST_SORTED + u32(chosen.y)]), 1.0, 0.0, 0.0);
    }
    let at = frame[2u * site].xy;
    for (var k = 0u; k < sorted; k++) {
      var s = frame[FRAME_SCRATCH + k];
      if (s.z > 0.5) { continue; }
      let d = distance(at, frame[2u * lists[LIST_SORTED + k]].xy);
      if (d < s.x) {
        s.x = d;
        s.y = f32(best);
        frame[FRAME_SCRATCH + k] = s;
      }
    }
  }
}

// Leads first, then the others, each sweep in label priority.
fn placeLabels() -> u32 {
  let n = siteCount();
  let block = params.block;
  let own = i32(round(params.label.y)) == 4;
  let words = max(1u, u32(params.label2.w));
  var kept = 0u;
  for (var sweep = 0u; sweep < 2u; sweep++) {
    for (var k = 0u; k < n && kept < 128u; k++) {
      var i = k;
      if (params.track.x < 1.5) { i = u32(stat[STAT_ORDER + k / 4u][k % 4u]); }
      if (i >= n) { continue; }
      let m0 = frame[2u * i];
      let m1 = frame[2u * i + 1u];
      if ((m1.y > 0.5) != (sweep == 0u)) { continue; }
      let prep = FRAME_PREP + 4u * i;
      let tail = frame[prep + 3u];
      if (!(tail.w > 0.0) || !(m0.w > 0.25)) { continue; }
      let rect = frame[prep + 1u];
      if (block.z > 0.0 && overlaps(rect, block)) { continue; }
      var free = true;
      for (var j = 0u; j < kept && free; j++) {
        if (overlaps(rect, frame[FRAME_LABELS + 5u * j + 4u])) { free = false; }
      }
      if (!free) { continue; }
      let head = frame[prep];
      let at = FRAME_LABELS + 5u * kept;
      frame[at] = vec4f(f32(i), head.xyz);
      frame[at + 1u] = vec4f(head.w, tail.w, min(1.0, m0.w) * m1.w, m1.y);
      frame[at + 2u] = frame[prep + 2u];
      frame[at + 3u] = vec4f(tail.xyz, select(-1.0, f32(i % words), own));
      frame[at + 4u] = rect;
      kept += 1u;
    }
  }
  return kept;
}

@fragment
fn fs_serial(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let n = siteCount();
  var sorted = 0u;
  var visible = 0u;
  for (var i = 0u; i < n; i++) {
    let a = frame[2u * i].w;
    if (a > 0.002) {
      lists[LIST_SORTED + sorted] = i;
      sorted++;
    }
    if (a >= 0.5) { visible++; }
  }
  atomicStore(&counts[C_SORTED], sorted);
  atomicStore(&counts[C_VISIBLE], visible);
  pickLeads(n, sorted);
  oneTree(sorted);
  var kept = 0u;
  if (params.label.x > 0.5) { kept = placeLabels(); }
  atomicStore(&counts[C_LABELS], kept);
  let linkCount = select(0u, sorted * LINK_SLOTS * u32(max(1.0, params.motion2.z)), params.link.x > 0.5);
  let args = array<u32, 4>(sorted, linkCount, 3u * kept, 16u * kept);
  for (var k = 0u; k < 4u; k++) {
    lists[LIST_ARGS + 4u * k] = 6u;
    lists[LIST_ARGS + 4u * k + 1u] = args[k];
    lists[LIST_ARGS + 4u * k + 2u] = 0u;
    lists[LIST_ARGS + 4u * k + 3u] = 0u;
  }
  return vec4f(0.0);
}
