// Field motion with the stable cell hash (x term innermost), for a cell
// prepass and the draw that inverts it; see fieldCore.wgsl.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"

fn fieldHash2(x: f32, y: f32) -> f32 {
  return fieldHash2Of(x, y, true);
}

fn fieldNoise2(x: f32, y: f32) -> f32 {
  return fieldNoise2Of(x, y, true);
}

fn fieldNoiseWrapX(x: f32, y: f32, period: f32) -> f32 {
  return fieldNoiseWrapXOf(x, y, period, true);
}

fn fieldFbm(x: f32, y: f32) -> f32 {
  return fieldFbmOf(x, y, true);
}

fn fieldAt(fp: FieldParams, nx: f32, ny: f32, t: f32, tone: f32) -> f32 {
  return fieldAtOf(fp, nx, ny, t, tone, true);
}

fn fieldQuantise(fp: FieldParams, idx: f32, cx: f32, cy: f32, time: f32) -> f32 {
  return fieldQuantiseOf(fp, idx, cx, cy, time, true);
}

fn fieldScatterOffset(fp: FieldParams, nx: f32, ny: f32, t: f32, cell: vec2f) -> vec2f {
  return fieldScatterOffsetOf(fp, nx, ny, t, cell, true);
}

fn fieldRotation(fp: FieldParams, f: f32, cx: f32, cy: f32, t: f32) -> f32 {
  return fieldRotationOf(fp, f, cx, cy, t, true);
}

fn fieldCell(fp: FieldParams, nx: f32, ny: f32, cx: f32, cy: f32, toneIn: f32, rampLen: f32, time: f32) -> FieldCell {
  return fieldCellOf(fp, nx, ny, cx, cy, toneIn, rampLen, time, true);
}
