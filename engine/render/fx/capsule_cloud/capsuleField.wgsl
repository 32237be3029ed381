// Capsule cloud field motion of one pill, shared by the pill and word passes
// so a word turns, scales, flips and fades with the pill under it.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"

struct CapsuleField {
  centre: vec2f,
  cs: vec2f,     // rotation cosine, sine
  scale: vec2f,
  alpha: f32,
  shade: f32,    // -1 without the field palette
}

// The (row, slot) of pill slot `pill`: instance = row * slots + slot.
fn capsuleSlot(pill: u32, slots: f32) -> vec2u {
  let n = max(u32(slots), 1u);
  return vec2u(pill / n, pill % n);
}

fn capsuleFieldOn(fp: FieldParams) -> bool {
  if (!FIELD_ON) { return false; }
  return fp.f0.x > 0.5 || fp.f1.y > 0.001 || fp.f1.w > 0.001 || fp.f2.x > 0.001 || fp.f2.y > 0.001 ||
    fp.f2.z > 0.001 || fp.f3.x > 0.001 || fp.f3.y > 0.001 || fp.f3.z > 0.001 || fp.f3.w > 0.5 || fp.f4.x > 0.001;
}

fn capsuleFieldAt(fp: FieldParams, rect: vec4f, tone: f32, size: vec2f, pillHeight: f32) -> CapsuleField {
  var o = CapsuleField(rect.xy + rect.zw * 0.5, vec2f(1.0, 0.0), vec2f(1.0), 1.0, -1.0);
  if (!capsuleFieldOn(fp)) { return o; }
  let nx = clamp(o.centre.x / max(1.0, size.x - 1.0), 0.0, 1.0);
  let ny = clamp(o.centre.y / max(1.0, size.y - 1.0), 0.0, 1.0);
  let t = fp.f1.x;
  let phase = fieldLoopPhase(fp);
  let pumped = fieldPump(fp, clamp(tone, 0.0, 1.0), phase);
  let f = fieldAt(fp, nx, ny, t, pumped);
  let gap = fieldGapFactors(fp, f);
  let reveal = fieldRevealFactors(fp, nx, ny, pumped, phase);
  let flip = fieldFlipFactors(fp, f, t);
  let sx = fieldBlendUnit(fp, pumped, f) * gap.y;
  o.scale = vec2f(sx, sx * flip.x);
  o.alpha = gap.x * reveal.x;
  let rot = fieldRotation(fp, f, o.centre.x, o.centre.y, t);
  o.cs = vec2f(cos(rot), sin(rot));
  o.centre = o.centre + fieldScatterOffset(fp, nx, ny, t, vec2f(pillHeight)) + vec2f(0.0, reveal.y * pillHeight);
  if (fp.f3.w > 0.5) { o.shade = select(pumped, f, fp.f0.y > 0.5 && fp.f0.y < 1.5); }
  return o;
}

fn capsuleCulled(fld: CapsuleField) -> bool {
  return fld.alpha <= 0.001 || fld.scale.x <= 0.004;
}

// The quad corners of an instance, in draw order.
fn capsuleCorner(vi: u32) -> vec2f {
  let corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0), vec2f(0.0, 1.0), vec2f(1.0, 0.0),
                                vec2f(1.0, 1.0));
  return corners[vi % 6u];
}
