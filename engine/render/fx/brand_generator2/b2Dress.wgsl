// Brand generator label dressing: per kept label its plate and the two
// segments of its leader.
//! import "fx/brand_generator2/b2Shared.wgsl"

@group(0) @binding(0) var<storage, read> params: B2Params;
@group(0) @binding(1) var<storage, read> frame: array<vec4f>;

struct DressOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) geo: vec4f,
  @location(1) @interpolate(flat) look: vec4f,  // part, alpha, half width
  @location(2) @interpolate(flat) ink: vec4f,
}

@vertex
fn vs_dress(@builtin(vertex_index) v: u32, @builtin(instance_index) inst: u32) -> DressOut {
  var o: DressOut;
  o.pos = b2Culled();
  let label = inst / 3u;
  let part = inst % 3u;
  let base = FRAME_LABELS + 5u * label;
  let b = frame[base + 1u];
  let alpha = b.z;
  if (alpha <= 0.0005) { return o; }
  let s = params.frame.z;
  let k = b2Corner(v);
  if (part == 0u) {
    if (!(params.label2.x > 0.5)) { return o; }
    let rect = frame[base + 4u];
    o.geo = rect;
    o.look = vec4f(0.0, 0.82 * alpha, 0.0, 0.0);
    o.ink = params.paper;
    o.pos = b2Clip(params, mix(rect.xy - 1.0 / s, rect.xy + rect.zw + 1.0 / s, k));
    return o;
  }
  let d = frame[base + 3u];
  if (!(d.z > 0.5)) { return o; }
  let c = frame[base + 2u];
  var a = c.xy;
  var e = c.zw;
  if (part == 2u) {
    a = c.zw;
    e = d.xy;
  }
  let hw = max(0.6, 0.8 * params.glyphs.x) / 2.0;
  let lo = min(a, e) - hw - 1.0 / s;
  let hi = max(a, e) + hw + 1.0 / s;
  o.geo = vec4f(a, e);
  o.look = vec4f(1.0, 0.7 * alpha, hw, 0.0);
  o.ink = select(params.lines, params.accent, b.w > 0.5);
  o.pos = b2Clip(params, mix(lo, hi, k));
  return o;
}

@fragment
fn fs_dress(in: DressOut) -> @location(0) vec4f {
  let s = params.frame.z;
  let q = in.pos.xy;
  var cover = 0.0;
  if (in.look.x < 0.5) {
    let a = in.geo.xy * s;
    let b = (in.geo.xy + in.geo.zw) * s;
    cover = clamp(min(q.x - a.x, b.x - q.x) + 0.5, 0.0, 1.0) * clamp(min(q.y - a.y, b.y - q.y) + 0.5, 0.0, 1.0);
  } else {
    cover = b2SegmentCover(q, in.geo.xy * s, in.geo.zw * s, in.look.z * s);
  }
  let alpha = clamp(cover * in.look.y, 0.0, 1.0);
  if (alpha <= 0.0005) { discard; }
  return vec4f(in.ink.rgb * alpha, alpha);
}
