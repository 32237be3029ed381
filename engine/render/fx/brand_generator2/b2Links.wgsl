// Brand generator links pass, per drawn site: the link slots for the mode
// (nearest, one tree, spokes to the hub, web), each with a strength that
// fades with length and, when following, with the detail along the link.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var detail_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> frame: array<vec4f>;
@group(0) @binding(3) var<storage, read_write> counts: array<atomic<u32>, 16>;
@group(0) @binding(4) var<storage, read_write> lists: array<u32>;

fn detailAt(p: vec2i) -> f32 {
  let size = vec2i(textureDimensions(detail_tex));
  return min(textureLoad(detail_tex, clamp(p, vec2i(0), size - 1), 0).r, 1.0);
}

fn detailBilinear(q: vec2f) -> f32 {
  let b = floor(q);
  let i = vec2i(b);
  return b2Bilinear(detailAt(i), detailAt(i + vec2i(1, 0)), detailAt(i + vec2i(0, 1)), detailAt(i + vec2i(1, 1)),
                    q - b);
}

fn strengthOf(a: u32, b: u32, mode: i32) -> f32 {
  let ma = frame[2u * a];
  let mb = frame[2u * b];
  let d = distance(ma.xy, mb.xy);
  let f = select(0.55, 1.0, mode == 3);
  var s = 0.55 * min(ma.w, mb.w) * (1.0 - f * min(1.0, d / max(1.0, params.link.w)));
  let follow = clamp(params.link2.w, 0.0, 1.0);
  if (follow > 0.0) {
    var mean = 0.0;
    for (var k = 0; k < 8; k++) {
      let p = mix(ma.xy, mb.xy, (f32(k) + 0.5) / 8.0);
      mean += detailBilinear(p / params.analysis.zw - 0.5);
    }
    mean /= 8.0;
    let th = max(0.02, params.find.y);
    let along = b2Smooth(0.25 * th, 0.9 * th, mean);
    s *= mix(1.0, along, follow);
  }
  return s;
}

@fragment
fn fs_links(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2u(floor(fragPos.xy));
  let i = p.y * u32(params.sites.y) + p.x;
  if (i >= min(u32(params.sites.x), 4096u)) { return vec4f(0.0); }
  let base = FRAME_LINKS + LINK_SLOTS * i;
  let own = frame[2u * i];
  let mode = i32(round(params.link.y));
  let reach = params.link.w;
  // The sites this one joins; their strengths follow in one place.
  var picked: array<u32, 12>;
  var count = 0u;
  if (own.w > 0.002 && params.link.x > 0.5) {
    if (mode == 1) {
      let parent = frame[base].x;
      if (parent >= 0.0) {
        picked[0] = u32(parent);
        count = 1u;
      }
    } else if (mode == 2) {
      let hub = atomicLoad(&counts[C_HUB]);
      if (hub != NO_SITE && hub != i && distance(own.xy, frame[2u * hub].xy) <= reach) {
        picked[0] = hub;
        count = 1u;
      }
    } else {
      // A stuck point keeps its partners while they are lit.
      if (params.track.x > 1.5 && mode == 0) {
        for (var k = 0u; k < 8u; k++) {
          let partner = frame[base + k].x;
          if (partner >= 0.0 && frame[2u * u32(partner)].w > 0.002) {
            picked[count] = u32(partner);
            count++;
          }
        }
      }
      if (count == 0u) {
        let sorted = atomicLoad(&counts[C_SORTED]);
        var want = u32(min(12.0, max(1.0, round(params.link.z))));
        if (mode == 3) { want = 12u; }
        var lastD = -1.0;
        var lastJ = NO_SITE;
        for (; count < want; count++) {
          var pick = NO_SITE;
          var pickD = 0.0;
          for (var e = 0u; e < sorted; e++) {
            let j = lists[LIST_SORTED + e];
            if (j == i) { continue; }
            let d = distance(own.xy, frame[2u * j].xy);
            if (d > reach) { continue; }
            if (lastJ != NO_SITE && !(d > lastD || (d == lastD && j > lastJ))) { continue; }
            if (pick == NO_SITE || d < pickD || (d == pickD && j < pick)) {
              pick = j;
              pickD = d;
            }
          }
          if (pick == NO_SITE) { break; }
          picked[count] = pick;
          lastD = pickD;
          lastJ = pick;
        }
      }
    }
  }
  for (var k = 0u; k < LINK_SLOTS; k++) {
    var slot = vec4f(-1.0, 0.0, 0.0, 0.0);
    if (k < count) { slot = vec4f(f32(picked[k]), strengthOf(i, picked[k], mode), 0.0, 0.0); }
    frame[base + k] = slot;
  }
  return vec4f(0.0);
}
