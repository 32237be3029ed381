// The field sample of a stitch, for the programs that bind `field`.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"

struct CsField {
  scale: f32,
  fade: f32,
  shade: f32,
  shift: vec2f,
}

fn csFieldOn() -> bool {
  return field.f0.x > 0.5 || field.f1.y > 0.001 || field.f2.y > 0.001 || field.f2.z > 0.001 ||
         field.f3.x > 0.001 || field.f3.z > 0.001 || field.f3.w > 0.5;
}

// The field at the cell whose centre is `centre` (output pixels), its size
// driven by `sizeBase`.
fn csFieldAt(centre: vec2f, sizeBase: f32) -> CsField {
  var out = CsField(1.0, 1.0, -1.0, vec2f(0.0));
  if (!csFieldOn()) {
    return out;
  }
  let phase = params.cell.y;
  let c = params.cell.x;
  let nx = clamp(centre.x / max(1.0, params.resolution.x - 1.0), 0.0, 1.0);
  let ny = clamp(centre.y / max(1.0, params.resolution.y - 1.0), 0.0, 1.0);
  let tv = fieldPump(field, sizeBase, phase);
  let f = fieldAt(field, nx, ny, field.f1.x, tv);
  let gap = fieldGapFactors(field, f);
  out.fade = gap.x * fieldRevealFactors(field, nx, ny, tv, phase).x;
  if (field.f0.x > 0.5 || field.f3.x > 0.001) {
    out.scale = fieldBlendUnit(field, tv, f) * gap.y;
  }
  out.shift = fieldScatterOffset(field, nx, ny, field.f1.x, vec2f(c, c));
  if (field.f3.w > 0.5) {
    out.shade = select(tv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  return out;
}
