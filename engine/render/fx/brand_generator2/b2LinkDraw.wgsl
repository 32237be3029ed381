// Brand generator link drawing, one instance per link slot of a sorted
// mark: straight strips or bowed curves, solid, dashed or dotted.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> frame: array<vec4f>;
@group(0) @binding(2) var<storage, read> lists: array<u32>;

struct LinkOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) ends: vec4f,
  @location(1) @interpolate(flat) ctrl: vec4f,  // control point, bent, strength
}

fn holds(site: u32, other: u32) -> bool {
  for (var k = 0u; k < LINK_SLOTS; k++) {
    if (frame[FRAME_LINKS + LINK_SLOTS * site + k].x == f32(other)) { return true; }
  }
  return false;
}

@vertex
fn vs_link(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> LinkOut {
  var o: LinkOut;
  o.pos = b2Culled();
  let e = inst / LINK_SLOTS;
  let slot = inst % LINK_SLOTS;
  let i = lists[LIST_SORTED + e];
  let link = frame[FRAME_LINKS + LINK_SLOTS * i + slot];
  if (link.x < 0.0 || link.y <= 0.0005) { return o; }
  let j = u32(link.x);
  let mode = i32(round(params.link.y));
  if ((mode == 0 || mode == 3) && j < i && holds(j, i)) { return o; }
  let a = frame[2u * i].xy;
  let b = frame[2u * j].xy;
  let d = distance(a, b);
  var c = (a + b) * 0.5;
  let bent = params.link2.z > 0.0 && d > 1e-3;
  if (bent) {
    let normal = vec2f(-(b.y - a.y), b.x - a.x) / d;
    let side = select(1.0, -1.0, b2Hash01(f32(min(i, j)), f32(max(i, j))) < 0.5);
    c += normal * 0.28 * d * params.link2.z * side;
  }
  let s = params.frame.z;
  let hw = max(0.5, params.link2.x) * 0.5;
  let pad = hw + 2.0 / s;
  let k = b2Corner(v);
  var at = vec2f(0.0);
  if (bent) {
    let lo = min(min(a, b), c) - pad;
    let hi = max(max(a, b), c) + pad;
    at = mix(lo, hi, k);
  } else {
    let dir = select(vec2f(1.0, 0.0), (b - a) / d, d > 1e-6);
    let n = vec2f(-dir.y, dir.x);
    at = mix(a - dir * pad, b + dir * pad, k.x) + n * pad * (2.0 * k.y - 1.0);
  }
  o.pos = b2Clip(params, at);
  o.ends = vec4f(a, b);
  o.ctrl = vec4f(c, select(0.0, 1.0, bent), link.y);
  return o;
}

fn bezierAt(a: vec2f, c: vec2f, b: vec2f, t: f32) -> vec2f {
  let u = 1.0 - t;
  return u * u * a + 2.0 * u * t * c + t * t * b;
}

@fragment
fn fs_link(in: LinkOut) -> @location(0) vec4f {
  let s = params.frame.z;
  let q = in.pos.xy;
  let a = in.ends.xy * s;
  let b = in.ends.zw * s;
  let c = in.ctrl.xy * s;
  let hw = max(0.5, params.link2.x) * 0.5 * s;
  var cover = 0.0;
  var along = 0.0;
  var across = 0.0;
  if (in.ctrl.z > 0.5) {
    // Closest point: a coarse search, then Newton steps on the squared distance.
    var bestT = 0.0;
    var bestD = 1e30;
    for (var k = 0; k <= 16; k++) {
      let t = f32(k) / 16.0;
      let dd = distance(bezierAt(a, c, b, t), q);
      if (dd < bestD) {
        bestD = dd;
        bestT = t;
      }
    }
    var t = bestT;
    for (var k = 0; k < 4; k++) {
      let pt = bezierAt(a, c, b, t);
      let d1 = 2.0 * ((1.0 - t) * (c - a) + t * (b - c));
      let d2 = 2.0 * (b - 2.0 * c + a);
      let f = dot(pt - q, d1);
      let fp = dot(d1, d1) + dot(pt - q, d2);
      if (abs(fp) > 1e-9) { t = clamp(t - f / fp, 0.0, 1.0); }
    }
    across = distance(bezierAt(a, c, b, t), q);
    cover = clamp(0.5 + hw - across, 0.0, 1.0);
    along = t * (distance(a, b) + distance(a, c) + distance(c, b)) / 2.0;
  } else {
    cover = b2SegmentCover(q, a, b, hw);
    let len = max(distance(a, b), 1e-6);
    let dir = (b - a) / len;
    along = dot(q - a, dir);
    across = abs(dir.x * (q.y - a.y) - dir.y * (q.x - a.x));
  }
  let style = i32(round(params.link2.y));
  let u = params.glyphs.x;
  var offset = 0.0;
  if ((u32(params.motion.z) & 4u) != 0u) { offset = -fract(params.motion.x) * params.motion.w * s * 4.0; }
  if (style == 1) {
    let period = 10.0 * u * s;
    let x = along + offset;
    let t = x - floor(x / period) * period;
    cover *= clamp(min(t, 5.0 * u * s - t) + 0.5, 0.0, 1.0);
  } else if (style == 2) {
    let period = 4.0 * u * s;
    let x = along + offset;
    let t = x - floor(x / period) * period;
    cover = clamp(0.5 + hw - length(vec2f(min(t, period - t), across)), 0.0, 1.0);
    if (across > hw + 1.0) { cover = 0.0; }
  }
  let alpha = clamp(cover * in.ctrl.w, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(params.lines.rgb * alpha, alpha);
}
