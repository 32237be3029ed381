// Capsule cloud pills: one instanced quad per record slot (instance =
// row * slots + slot), a rounded rectangle with a soft shadow and an
// optional frosted-glass fill of the footage, blended premultiplied.
// Fragments run per sample when the marks pass is multisampled.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/capsule_cloud/capsuleBlocks.wgsl"
//! import "fx/capsule_cloud/capsuleField.wgsl"

@group(0) @binding(0) var<uniform> capsule: CapsuleParams;
@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var src_tex: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<storage, read> records: array<CapsuleRecord>;
@group(0) @binding(5) var<storage, read> runs: array<vec4f>;

struct PillOut {
  @builtin(position) clip: vec4f,
  @location(0) @interpolate(perspective, sample) pos: vec2f,
  @location(1) @interpolate(flat) rect: vec4f,
  @location(2) @interpolate(flat) fill: vec4f,    // rgb, radius
  @location(3) @interpolate(flat) shadow: vec4f,  // fill alpha, blur, offset
  @location(4) @interpolate(flat) glass: vec2f,   // tint, tone
  @location(5) @interpolate(flat) turn: vec4f,    // drawn centre, cos, sin
  @location(6) @interpolate(flat) inv: vec2f,
}

fn culledPill() -> PillOut {
  var o: PillOut;
  o.clip = vec4f(2.0, 2.0, 0.0, 1.0);
  o.pos = vec2f(0.0);
  o.rect = vec4f(0.0);
  o.fill = vec4f(0.0);
  o.shadow = vec4f(0.0);
  o.glass = vec2f(1.0, 0.0);
  o.turn = vec4f(0.0, 0.0, 1.0, 0.0);
  o.inv = vec2f(1.0);
  return o;
}

@vertex
fn vs_pill(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> PillOut {
  rd_begin();
  let at = capsuleSlot(ii, capsule.size.w);
  if (f32(at.y) >= runs[at.x].y) { return culledPill(); }
  let rec = records[ii];
  if (rec.c2.w < 0.0) { return culledPill(); }
  let fld = capsuleFieldAt(field, rec.c0, rec.c2.y, capsule.size.xy, capsule.pill.x);
  if (capsuleCulled(fld)) { return culledPill(); }
  let ps = capsule.atlas.w;
  let blur = capsule.shadow.x;
  let margin = max(2.0 * ps, 3.0 * blur + max(abs(capsule.shadow.y), abs(capsule.shadow.z)));
  let hx = rec.c0.z * 0.5 + margin;
  let hy = rec.c0.w * 0.5 + margin;
  let ac = abs(fld.cs.x);
  let asn = abs(fld.cs.y);
  let e = vec2f(ac * hx + asn * hy, asn * hx + ac * hy);
  let q = capsuleCorner(vi);
  let p = fld.centre + (2.0 * q - 1.0) * e;
  var o: PillOut;
  o.clip = vec4f(p / max(capsule.size.xy, vec2f(1.0)) * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0), 0.0, 1.0);
  o.pos = p;
  o.rect = rec.c0;
  var fill = rec.c1.yzw;
  if (fld.shade >= 0.0) { fill = fieldPaletteColor(field, fld.shade, 0.0); }
  fill = fill * mix(1.0, max(capsule.shadow.w, 0.0), clamp(rec.c2.y, 0.0, 1.0));
  if (capsule.profile.x > 0.5) { fill = linearToSrgb3(fill); }
  o.fill = vec4f(fill, rec.c1.x);
  o.shadow = vec4f(rec.c2.x * fld.alpha, blur, capsule.shadow.y, capsule.shadow.z);
  o.glass = vec2f(rec.c2.z, rec.c2.y);
  o.turn = vec4f(fld.centre, fld.cs);
  o.inv = vec2f(1.0 / max(fld.scale.x, 0.001), 1.0 / max(fld.scale.y, 0.001));
  return o;
}

fn roundedRectDistance(p: vec2f, centre: vec2f, half: vec2f, radius: f32) -> f32 {
  let r = min(radius, min(half.x, half.y));
  let q = abs(p - centre) - (half - vec2f(r));
  return length(max(q, vec2f(0.0))) + min(max(q.x, q.y), 0.0) - r;
}

fn frostedSample(pos: vec2f, centre: vec2f) -> vec3f {
  let taps = array<vec2f, 13>(vec2f(0.0, 0.0), vec2f(-0.326, -0.406), vec2f(-0.840, -0.074), vec2f(-0.696, 0.457),
                              vec2f(-0.203, 0.621), vec2f(0.962, -0.195), vec2f(0.473, -0.480), vec2f(0.519, 0.767),
                              vec2f(0.185, -0.893), vec2f(0.507, 0.064), vec2f(0.896, 0.412), vec2f(-0.322, -0.933),
                              vec2f(-0.792, -0.598));
  let display = capsule.profile.x > 0.5;
  let zoomed = centre + (pos - centre) / max(1.0, capsule.glass.y);
  let size = max(capsule.size.xy, vec2f(1.0));
  var sum = vec3f(0.0);
  var total: f32 = 0.0;
  for (var i = 0; i < 13; i = i + 1) {
    let uv = clamp((zoomed + taps[i] * capsule.glass.x) / size, vec2f(0.0), vec2f(1.0));
    let s = textureSampleLevel(src_tex, src_sampler, uv, 0.0);
    var rgb = s.rgb;
    if (display) { rgb = linearToSrgb3(rgb); }
    sum = sum + rgb * s.a;
    total = total + s.a;
  }
  var c = sum / max(total, 0.001);
  let cell = floor(pos / capsule.atlas.w);
  let g = fract(reproducibleSin(127.1 * cell.x + 311.7 * cell.y) * 43758.5453123) - 0.5;
  c = c + vec3f(g * capsule.glass.z);
  if (display) { return clamp(c, vec3f(0.0), vec3f(1.0)); }
  return max(c, vec3f(0.0));
}

@fragment
fn fs_pill(in: PillOut, @builtin(sample_index) si: u32) -> @location(0) vec4f {
  rd_begin();
  let ps = capsule.atlas.w;
  var pos = in.pos;
  if (ps < 1.0) {
    let offsets = array<vec2f, 4>(vec2f(0.375, 0.125), vec2f(0.875, 0.375), vec2f(0.125, 0.625), vec2f(0.625, 0.875));
    pos = floor(in.pos) + offsets[si & 3u];
  }
  var fill = in.fill.rgb;
  if (capsule.glass.w > 0.5 && capsule.glass.x > 0.01 && in.glass.x < 0.995) {
    fill = mix(frostedSample(pos, in.turn.xy), fill, in.glass.x);
  }
  let d = pos - in.turn.xy;
  let cs = in.turn.zw;
  let half = in.rect.zw * 0.5;
  let centre = in.rect.xy + half;
  let p = vec2f((d.x * cs.x + d.y * cs.y) * in.inv.x, (d.y * cs.x - d.x * cs.y) * in.inv.y) + centre;
  let radius = in.fill.w;
  let dist = roundedRectDistance(p, centre, half, radius);
  let fillAlpha = in.shadow.x;
  var shadowAlpha: f32 = 0.0;
  if (in.shadow.y > 0.02 * ps) {
    let blur = max(0.01 * ps, in.shadow.y);
    let sd = roundedRectDistance(p, centre + in.shadow.zw, half, radius);
    shadowAlpha = (1.0 - smoothstep(-0.35 * blur, 1.65 * blur, sd)) * 0.35 * fillAlpha;
  }
  let fa = (1.0 - smoothstep(-0.55, 0.75, dist / ps)) * fillAlpha;
  let outAlpha = fa + shadowAlpha * (1.0 - fa);
  if (outAlpha <= 0.001) { discard; }
  return vec4f(fill * fa, outAlpha);
}
