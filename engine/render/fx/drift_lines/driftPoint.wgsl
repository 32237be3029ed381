// The per-point work of the warm-up and update kernels: the sample offset
// of a point under the sound moves, one integration step with or without
// the field motion, and the outside count of the point's line.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"

// (luma, saturation, warmth, edge) of the displayed picture at `at`.
fn driftMoveFeatures(p: DriftParams, src: texture_2d<f32>, at: vec2f) -> vec4f {
  let ps = p.pixelScale;
  let scale = driftSampleScale(p, src);
  let pixel = round(vec2f(driftDivide(at.x, ps), driftDivide(at.y, ps)));
  let rgb = driftDocumentSample(src, pixel, scale).rgb;
  var edge = 0.0;
  if (p.cell.w > 0.5) {
    var taps = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
    let steps = array<vec2f, 4>(vec2f(-1.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, -1.0), vec2f(0.0, 1.0));
    let n = u32(p.loops.x);
    for (var i = 0u; i < n && i < 4u; i = i + 1u) {
      taps[i] = movesLuma(driftDocumentSample(src, pixel + steps[i], scale).rgb);
    }
    edge = driftEdge(taps[0] - taps[1], taps[2] - taps[3]);
  }
  return movesFeatures(rgb, edge);
}

fn driftSampleOffset(p: DriftParams, mp: MovesParams, src: texture_2d<f32>, x: f32, y: f32) -> vec2f {
  if (mp.head.y <= 0.001) { return vec2f(0.0); }
  let W = p.size.x;
  let H = p.size.y;
  let lineX = clamp(trunc(x), 0.0, W - 1.0);
  let p0 = driftMapLinePoint(p, lineX, driftRowToOutput(p, y));
  let features = driftMoveFeatures(p, src, p0);
  let n = vec2f(driftDivide(p0.x, max(W, 1.0)), driftDivide(p0.y, max(H, 1.0)));
  return movesOffset(mp, features, n, max(4.0, p.cell.x), vec2f(W, H));
}

fn driftStepPoint(p: DriftParams, sim: SimulationState, fp: FieldParams, src: texture_2d<f32>, point: PointState,
                  y: f32, dt: f32, offset: vec2f, useField: bool) -> PointState {
  var q = point;
  let at = driftReadPoint(p, q.x, y, offset);
  var n = driftLevel(p, sim, driftSourceTone(p, src, at));
  if (useField) {
    let f = driftFieldPoint(p, at);
    let pumped = fieldPump(fp, n, p.cell.z);
    let value = fieldAt(fp, f.x, f.y, fp.f1.x, pumped);
    n = clamp(fieldBlendUnit(fp, pumped, value), 0.0, 1.0);
    q.fieldValue = value;
    q.fieldShade = select(pumped, value, fp.f0.y > 0.5 && fp.f0.y < 1.5);
  }
  return driftAdvance(p, q, n, dt);
}
