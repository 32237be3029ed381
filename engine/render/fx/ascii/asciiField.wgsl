// Ascii, field motion of one cell: the shared field cell with the ascii
// tone pump (a loop-closed power swing of the tone).
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/divide.wgsl"

fn asciiFieldPump(fp: FieldParams, toneV: f32) -> f32 {
  let amount = fp.f3.x;
  if (amount <= 0.001) { return toneV; }
  let span = select(5.0, fp.f4.w, fp.f4.w > 0.0);
  let k = max(1.0, round(residualDivide(2.0, 6.28318530718) * span));
  let theta = 6.28318530718 * k * fp.f4.z;
  let exponent = 1.0 + reproducibleSin(theta) * 0.55 * amount;
  return reproduciblePower(clamp(toneV, 0.0, 1.0), exponent);
}

fn asciiFieldCell(fp: FieldParams, nx: f32, ny: f32, cx: f32, cy: f32, toneIn: f32, rampLen: f32,
                  phase: f32) -> FieldCell {
  var c = FieldCell(-1, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0, toneIn);
  if (!fieldActive(fp)) { return c; }
  let t = fp.f1.x;
  c.toneV = asciiFieldPump(fp, toneIn);
  c.f = fieldAt(fp, nx, ny, t, c.toneV);
  let idx = fieldQuantise(fp, fieldRampIndex(fp, c.toneV, c.f, rampLen), cx, cy, phase);
  c.glyphIndex = i32(clamp(idx, 0.0, rampLen - 1.0));
  let gap = fieldGapFactors(fp, c.f);
  let reveal = fieldRevealFactors(fp, nx, ny, c.toneV, phase);
  c.alpha = gap.x * reveal.x;
  c.gapScale = gap.y;
  c.drop = reveal.y;
  c.rot = fieldRotation(fp, c.f, cx, cy, t);
  let flip = fieldFlipFactors(fp, c.f, t);
  c.flip = flip.x;
  c.back = flip.y;
  if (fp.f3.w > 0.5) {
    let replace = fp.f0.y > 0.5 && fp.f0.y < 1.5;
    c.shade = select(c.toneV, c.f, replace);
  }
  return c;
}
