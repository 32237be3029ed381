// The moves features of a point through one read site: tap 0 is the point,
// taps 1-4 its neighbours t away (left, right, up, down), read only when the
// moves need the edge. The effect loops over the taps with its own read:
//   var taps = movesTaps(needsEdge);
//   for (var k = 0u; k < opaque_count(taps.reads); k = k + 1u) {
//     movesTake(&taps, k, readAt(movesTapAt(p, res, t, k)));
//   }
//   return movesTapsFeatures(taps);
//! import "shared/wgsl/moves.wgsl"

struct MovesTaps {
  reads: u32,
  centre: vec3f,
  l: array<f32, 5>,
}

fn movesTaps(needsEdge: f32) -> MovesTaps {
  return MovesTaps(select(1u, 5u, needsEdge > 0.5), vec3f(0.0), array<f32, 5>(0.0, 0.0, 0.0, 0.0, 0.0));
}

// Where tap k reads: p and the tap kept inside 0..res-1.
fn movesTapAt(p: vec2f, res: vec2f, t: f32, k: u32) -> vec2f {
  var d = vec2f(0.0);
  if (k == 1u) { d = vec2f(-t, 0.0); }
  if (k == 2u) { d = vec2f(t, 0.0); }
  if (k == 3u) { d = vec2f(0.0, -t); }
  if (k == 4u) { d = vec2f(0.0, t); }
  return clamp(clamp(p, vec2f(0.0), res - 1.0) + d, vec2f(0.0), res - 1.0);
}

fn movesTake(taps: ptr<function, MovesTaps>, k: u32, c: vec3f) {
  if (k == 0u) { (*taps).centre = c; }
  (*taps).l[k] = movesLuma(c);
}

fn movesTapsFeatures(taps: MovesTaps) -> vec4f {
  var edge = 0.0;
  if (taps.reads == 5u) {
    edge = clamp(length(vec2f(taps.l[1] - taps.l[2], taps.l[3] - taps.l[4])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(taps.centre, edge);
}
