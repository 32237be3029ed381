// The field's quantise step for character grids: a per-cell blue-ish offset
// that shifts a glyph index by up to 0.8 either way, changing 60 times per
// second of the loop. The products are pinned (the hash magnifies any
// difference in their rounding).

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

fn asciiFieldQuantise(fp: FieldParams, index: f32, cx: f32, cy: f32) -> f32 {
  let amount = fp.f2.w;
  if (amount <= 0.001) { return round(index); }
  let arg = repro_add(repro_mul(repro_mul(cy, 2.3), 311.7), repro_mul(repro_mul(cx, 1.7), 127.1));
  let hash = fract(reproducibleSin(arg) * 43758.5453);
  let span = select(5.0, fp.f4.w, fp.f4.w > 0.0);
  let frames = max(1.0, round(60.0 * span));
  let frame = floor(fp.f4.z * frames);
  let value = fract(hash + frame * 0.61803398875);
  return floor(repro_add(index, repro_mul(repro_mul(value - 0.5, amount), 1.6)) + 0.5);
}
