// Brand generator construction drawing: rings (dashed when asked), dots,
// filled and outlined rectangles and segments, one instance per item.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> stat: array<vec4f>;
@group(0) @binding(2) var<storage, read> frame: array<vec4f>;
@group(0) @binding(3) var<storage, read> counts: array<u32, 16>;

struct BuildOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) geo: vec4f,
  @location(1) @interpolate(flat) item: vec4f,
  @location(2) @interpolate(flat) origin: vec2f,
}

@vertex
fn vs_build(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> BuildOut {
  var o: BuildOut;
  let g = stat[STAT_BUILD + 2u * inst];
  let it = stat[STAT_BUILD + 2u * inst + 1u];
  o.geo = g;
  o.item = it;
  o.pos = b2Culled();
  if (it.y <= 0.0005) { return o; }
  let flags = u32(it.w);
  var origin = vec2f(0.0);
  if ((flags & 1u) != 0u) {
    origin = params.build.yz;
    let lead = counts[C_LEAD];
    if (params.build.x > 0.5 && lead != NO_SITE) { origin = frame[2u * lead].xy; }
  }
  o.origin = origin;
  let kind = i32(round(it.x));
  let u = params.glyphs.x;
  let hw = select(max(1.0, u) * 0.5, max(1.0, 0.9 * u) * 0.5, kind == 0);
  var lo = vec2f(0.0);
  var hi = vec2f(0.0);
  let p = origin + g.xy;
  if (kind == 0) {
    lo = p - (g.z + hw);
    hi = p + (g.z + hw);
  } else if (kind == 1) {
    lo = p - g.z;
    hi = p + g.z;
  } else if (kind == 2 || kind == 3) {
    lo = p - hw;
    hi = p + g.zw + hw;
  } else {
    let q = origin + g.zw;
    lo = min(p, q) - hw;
    hi = max(p, q) + hw;
  }
  if ((flags & 4u) != 0u) {
    let inner = params.inner;
    lo = max(lo, inner.xy);
    hi = min(hi, inner.xy + inner.zw);
    if (hi.x <= lo.x || hi.y <= lo.y) { return o; }
  }
  let pad = 1.0 / params.frame.z;
  lo -= pad;
  hi += pad;
  o.pos = b2Clip(params, mix(lo, hi, b2Corner(v)));
  return o;
}

@fragment
fn fs_build(in: BuildOut) -> @location(0) vec4f {
  let s = params.frame.z;
  let doc = in.pos.xy / s;
  let flags = u32(in.item.w);
  let inner = params.inner;
  if ((flags & 4u) != 0u &&
      (doc.x < inner.x || doc.y < inner.y || doc.x > inner.x + inner.z || doc.y > inner.y + inner.w)) {
    discard;
  }
  let kind = i32(round(in.item.x));
  let u = params.glyphs.x;
  let g = in.geo;
  let p = in.origin + g.xy;
  var cover = 0.0;
  if (kind == 0) {
    let hw = max(1.0, 0.9 * u) * 0.5;
    let d = (doc - p) * s;
    cover = b2RingCover(d, g.z * s, hw * s);
    if ((flags & 2u) != 0u) {
      var ang = atan2(d.y, d.x);
      if (ang < 0.0) { ang += 2.0 * B2_PI; }
      let period = 8.0 * u * s;
      let along = ang * g.z * s + params.build.w * s;
      let t = along - floor(along / period) * period;
      cover *= clamp(min(t, 2.0 * u * s - t) + 0.5, 0.0, 1.0);
    }
  } else if (kind == 1) {
    cover = b2DiscCover((doc - p) * s, g.z * s);
  } else if (kind == 2) {
    let a = p * s;
    let b = (p + g.zw) * s;
    let q = doc * s;
    cover = clamp(min(q.x - a.x, b.x - q.x) + 0.5, 0.0, 1.0) * clamp(min(q.y - a.y, b.y - q.y) + 0.5, 0.0, 1.0);
  } else if (kind == 3) {
    let hw = max(1.0, u) * 0.5 * s;
    let a = p * s;
    let b = (p + g.zw) * s;
    let q = doc * s;
    cover = max(max(b2SegmentCover(q, vec2f(a.x - hw, a.y), vec2f(b.x + hw, a.y), hw),
                    b2SegmentCover(q, vec2f(a.x - hw, b.y), vec2f(b.x + hw, b.y), hw)),
                max(b2SegmentCover(q, vec2f(a.x, a.y), vec2f(a.x, b.y), hw),
                    b2SegmentCover(q, vec2f(b.x, a.y), vec2f(b.x, b.y), hw)));
  } else {
    let hw = max(1.0, u) * 0.5 * s;
    cover = b2SegmentCover(doc * s, p * s, (in.origin + g.zw) * s, hw);
  }
  let alpha = clamp(cover * in.item.y, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(b2Ink(params, in.item.z) * alpha, alpha);
}
