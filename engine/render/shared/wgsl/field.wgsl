// Field motion with the plain cell hash; see fieldCore.wgsl for the rest of
// the field functions (import it beside this module).

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"

fn fieldHash2(x: f32, y: f32) -> f32 {
  return fieldHash2Of(x, y, false);
}

fn fieldNoise2(x: f32, y: f32) -> f32 {
  return fieldNoise2Of(x, y, false);
}

fn fieldNoiseWrapX(x: f32, y: f32, period: f32) -> f32 {
  return fieldNoiseWrapXOf(x, y, period, false);
}

fn fieldFbm(x: f32, y: f32) -> f32 {
  return fieldFbmOf(x, y, false);
}

fn fieldAt(fp: FieldParams, nx: f32, ny: f32, t: f32, tone: f32) -> f32 {
  return fieldAtOf(fp, nx, ny, t, tone, false);
}

fn fieldQuantise(fp: FieldParams, idx: f32, cx: f32, cy: f32, time: f32) -> f32 {
  return fieldQuantiseOf(fp, idx, cx, cy, time, false);
}

fn fieldScatterOffset(fp: FieldParams, nx: f32, ny: f32, t: f32, cell: vec2f) -> vec2f {
  return fieldScatterOffsetOf(fp, nx, ny, t, cell, false);
}

fn fieldRotation(fp: FieldParams, f: f32, cx: f32, cy: f32, t: f32) -> f32 {
  return fieldRotationOf(fp, f, cx, cy, t, false);
}

fn fieldCell(fp: FieldParams, nx: f32, ny: f32, cx: f32, cy: f32, toneIn: f32, rampLen: f32, time: f32) -> FieldCell {
  return fieldCellOf(fp, nx, ny, cx, cy, toneIn, rampLen, time, false);
}
