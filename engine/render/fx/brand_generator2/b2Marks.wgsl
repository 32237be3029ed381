// Brand generator mark drawing, one instance per sorted mark: viewfinder,
// ring, box, crosshair, plus, dot, target, diamond or chip, drawn on,
// turned and scanned by the motion bits; leads in the accent.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> stat: array<vec4f>;
@group(0) @binding(2) var<storage, read> frame: array<vec4f>;
@group(0) @binding(3) var<storage, read> lists: array<u32>;
@group(0) @binding(4) var small_tex: texture_2d<f32>;

struct MarkOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) mark: vec4f,   // centre, radius, alpha
  @location(1) @interpolate(flat) look: vec4f,   // rotation, stroke, draw, lead
  @location(2) @interpolate(flat) ink: vec4f,
  @location(3) @interpolate(flat) fill: vec4f,
}

@vertex
fn vs_mark(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> MarkOut {
  var o: MarkOut;
  o.pos = b2Culled();
  let i = lists[LIST_SORTED + inst];
  let m0 = frame[2u * i];
  let m1 = frame[2u * i + 1u];
  let lead = m1.y > 0.5;
  let bits = u32(params.motion.z);
  let amount = params.motion.y;
  var alpha = m0.w;
  if ((bits & 8u) != 0u && !lead) {
    let k0 = (m0.x - params.motion2.x) / max(params.motion2.y, 1e-6);
    alpha *= mix(1.0, 0.5 + 0.5 * exp(-k0 * k0), amount);
  }
  if (alpha <= 0.002) { return o; }
  let h1 = stat[2u * i].z;
  var rotation = 0.0;
  if ((bits & 2u) != 0u) { rotation = B2_PI / 2.0 * params.motion.x * amount + h1 * B2_PI / 2.0; }
  let r = m1.z;
  let lw = params.mark.w * select(1.0, 1.25, lead);
  var ink = select(params.marks.rgb, params.accent.rgb, lead);
  var fill = ink;
  let style = i32(round(params.sites.w));
  let chip = style == 8;
  if (params.sheet2.z > 0.5 || chip) {
    let pic = b2PictureAround(small_tex, m0.xy, params.analysis.zw);
    fill = pic;
    if (params.sheet2.z > 0.5 && !lead) { ink = min(vec3f(1.0), pic * 0.7 + 90.0 / 255.0); }
  }
  let tint = clamp(params.glyphs2.z, 0.0, 1.0);
  if (tint > 0.0 && !lead) {
    ink = mix(ink, params.accent.rgb, tint);
    if (!chip) { fill = mix(fill, params.accent.rgb, tint); }
  }
  let s = params.frame.z;
  let extent = r * select(1.5, 1.85, lead) + 2.0 * lw + 2.0 / s;
  o.pos = b2Clip(params, m0.xy + (b2Corner(v) * 2.0 - 1.0) * extent);
  o.mark = vec4f(m0.xy, r, alpha);
  o.look = vec4f(rotation, lw, m1.w, select(0.0, 1.0, lead));
  o.ink = vec4f(ink, 1.0);
  o.fill = vec4f(fill, 1.0);
  return o;
}

fn rot(p: vec2f, a: f32) -> vec2f {
  let c = cos(a);
  let s = sin(a);
  return vec2f(c * p.x - s * p.y, s * p.x + c * p.y);
}

// A polyline stroked up to `draw` of its length; butt ends, extended past
// inner joints.
fn polyCover(q: vec2f, pts: array<vec2f, 5>, count: u32, closed: bool, draw: f32, hw: f32) -> f32 {
  let segs = select(count - 1u, count, closed);
  var total = 0.0;
  for (var k = 0u; k < segs; k++) { total += distance(pts[k], pts[(k + 1u) % count]); }
  var left = draw * total;
  var best = 0.0;
  for (var k = 0u; k < segs && left > 0.0; k++) {
    let a = pts[k];
    let b = pts[(k + 1u) % count];
    let len = distance(a, b);
    if (len < 1e-6) { continue; }
    let dir = (b - a) / len;
    let drawn = min(len, left);
    left -= len;
    let startExt = select(0.0, hw, closed || k > 0u);
    let endExt = select(0.0, hw, (closed || k + 1u < segs) && drawn >= len);
    best = max(best, b2SegmentCover(q, a - dir * startExt, a + dir * (drawn + endExt), hw));
  }
  return best;
}

fn ticks(q: vec2f, rotation: f32, r0: f32, r1: f32, hw: f32) -> f32 {
  var best = 0.0;
  for (var k = 0; k < 4; k++) {
    let ang = rotation + f32(k) * B2_PI / 2.0;
    let d = vec2f(cos(ang), sin(ang));
    best = max(best, b2SegmentCover(q, d * r0, d * r1, hw));
  }
  return best;
}

@fragment
fn fs_mark(in: MarkOut) -> @location(0) vec4f {
  let s = params.frame.z;
  let q = in.pos.xy - in.mark.xy * s;
  let r = in.mark.z * s;
  let rotation = in.look.x;
  let hw = in.look.y * s / 2.0;
  let draw = in.look.z;
  let lead = in.look.w > 0.5;
  let ticked = draw > 0.85;
  let dotR = max(s, 2.2 * hw);
  let style = i32(round(params.sites.w));
  var cover = 0.0;
  var rgb = in.ink.rgb;
  if (style == 0) {
    let arm = 0.55 * r;
    for (var k = 0; k < 4; k++) {
      let sx = select(-1.0, 1.0, k == 0 || k == 3);
      let sy = select(-1.0, 1.0, k < 2);
      var pts: array<vec2f, 5>;
      pts[0] = rot(vec2f(sx * r, sy * (r - arm)), rotation);
      pts[1] = rot(vec2f(sx * r, sy * r), rotation);
      pts[2] = rot(vec2f(sx * (r - arm), sy * r), rotation);
      cover = max(cover, polyCover(q, pts, 3u, false, draw, hw));
    }
    if (ticked) {
      let t = 0.28 * r;
      cover = max(cover, max(b2SegmentCover(q, rot(vec2f(-t, 0.0), rotation), rot(vec2f(t, 0.0), rotation), hw),
                             b2SegmentCover(q, rot(vec2f(0.0, -t), rotation), rot(vec2f(0.0, t), rotation), hw)));
    }
  } else if (style == 1 || style == 6) {
    cover = b2ArcCover(q, r, hw, rotation - B2_PI / 2.0, 2.0 * B2_PI * draw);
    if (style == 6 && draw > 0.4) {
      cover = max(cover, b2ArcCover(q, 0.52 * r, hw, 0.0, 2.0 * B2_PI * min(1.0, (draw - 0.4) / 0.6)));
    }
    if (style == 1 && ticked) { cover = max(cover, ticks(q, rotation, r, 1.42 * r, hw)); }
    cover = max(cover, 0.8 * b2DiscCover(q, dotR));
  } else if (style == 2 || style == 7) {
    var pts: array<vec2f, 5>;
    if (style == 2) {
      pts[0] = vec2f(-r, -r);
      pts[1] = vec2f(r, -r);
      pts[2] = vec2f(r, r);
      pts[3] = vec2f(-r, r);
    } else {
      pts[0] = vec2f(0.0, -1.15 * r);
      pts[1] = vec2f(1.15 * r, 0.0);
      pts[2] = vec2f(0.0, 1.15 * r);
      pts[3] = vec2f(-1.15 * r, 0.0);
    }
    for (var k = 0; k < 4; k++) { pts[k] = rot(pts[k], rotation); }
    cover = polyCover(q, pts, 4u, true, draw, hw);
    if (style == 2 && ticked) { cover = max(cover, ticks(q, rotation, r, 1.45 * r, hw)); }
    cover = max(cover, 0.8 * b2DiscCover(q, dotR));
  } else if (style == 3) {
    cover = b2ArcCover(q, 0.78 * r, hw, rotation, 2.0 * B2_PI * draw);
    if (ticked) { cover = max(cover, ticks(q, rotation, 0.32 * r, 1.4 * r, hw)); }
  } else if (style == 4) {
    let t = 0.7 * r * draw;
    cover = max(b2SegmentCover(q, rot(vec2f(-t, 0.0), rotation), rot(vec2f(t, 0.0), rotation), hw),
                b2SegmentCover(q, rot(vec2f(0.0, -t), rotation), rot(vec2f(0.0, t), rotation), hw));
  } else if (style == 5) {
    cover = b2DiscCover(q, 0.34 * r * (0.4 + 0.6 * draw));
    if (lead) { cover = max(cover, b2ArcCover(q, 0.75 * r, hw, 0.0, 2.0 * B2_PI * draw)); }
  } else {
    let half = 0.9 * r * (0.5 + 0.5 * draw);
    let l = rot(q, -rotation);
    let outside = max(abs(l.x), abs(l.y)) - half;
    let inside = clamp(0.5 - outside, 0.0, 1.0);
    let ew = max(0.5 * s, 0.8 * hw);
    let edge = clamp(0.5 + ew - abs(outside), 0.0, 1.0) * select(0.0, 1.0, inside > 0.0 || outside < ew + 0.5);
    let alpha = clamp(max(inside, edge) * in.mark.w, 0.0, 1.0);
    if (alpha <= 0.0005) { discard; }
    let colour = in.ink.rgb * edge + in.fill.rgb * (1.0 - edge);
    return vec4f(colour * alpha, alpha);
  }
  if (lead && style != 5 && style != 8) {
    cover = max(cover, 0.55 * b2ArcCover(q, 1.75 * r, hw, 0.0, 2.0 * B2_PI * draw));
  }
  let alpha = clamp(cover * in.mark.w, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(rgb * alpha, alpha);
}
